#pragma once

#include <concepts>
#include <cstddef>
#include <utility>
#include <variant>

namespace tavren {

/// A success holding a T or a failure holding an E.
template <class T, class E>
class Result {
 public:
  static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
  static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

  bool isSuccess() const noexcept { return storage_.index() == 0; }
  bool isFailure() const noexcept { return storage_.index() == 1; }

  /// The success value; only valid when isSuccess().
  const T& value() const& { return std::get<0>(storage_); }
  T& value() & { return std::get<0>(storage_); }
  T&& value() && { return std::get<0>(std::move(storage_)); }

  /// The failure value; only valid when isFailure().
  const E& error() const& { return std::get<1>(storage_); }
  E&& error() && { return std::get<1>(std::move(storage_)); }

  // clang-format 14 would misplace the requires clause
  // clang-format off
  friend bool operator==(const Result& a, const Result& b)
    requires std::equality_comparable<T> && std::equality_comparable<E>
  {
    return a.storage_ == b.storage_;
  }
  // clang-format on

 private:
  template <std::size_t I, class V>
  Result(std::in_place_index_t<I> tag, V&& v) : storage_(tag, std::forward<V>(v)) {}

  std::variant<T, E> storage_;
};

}  // namespace tavren
