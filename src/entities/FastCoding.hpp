#pragma once

// The records' second reader: the decoding templates of EntityCoding.hpp over
// a simdjson DOM. For any document that both parsers accept it gives what the
// nlohmann reader gives: the same record, or the same key path and reason.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include <simdjson.h>

#include "entities/EntityCoding.hpp"

namespace tavren::coding {

template <>
struct Dom<simdjson::dom::element> {
  /// Each key's value, when present.
  template <std::size_t N>
  struct Found {
    std::array<simdjson::dom::element, N> values{};
    std::array<bool, N> present{};
    const simdjson::dom::element* operator[](std::size_t at) const { return present[at] ? &values[at] : nullptr; }
  };

  static bool isNull(const simdjson::dom::element& value) noexcept { return value.is_null(); }
  static bool isObject(const simdjson::dom::element& value) noexcept { return value.is_object(); }
  static std::optional<std::string_view> string(const simdjson::dom::element& value) noexcept {
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
    return text;
  }
  static std::optional<bool> boolean(const simdjson::dom::element& value) noexcept {
    bool flag = false;
    if (value.get_bool().get(flag) != simdjson::SUCCESS) return std::nullopt;
    return flag;
  }
  static Number number(const simdjson::dom::element& value) noexcept {
    switch (value.type()) {
      case simdjson::dom::element_type::INT64:
        return value.get_int64().value_unsafe();
      case simdjson::dom::element_type::UINT64:
        return value.get_uint64().value_unsafe();
      case simdjson::dom::element_type::DOUBLE:
        return value.get_double().value_unsafe();
      default:
        return {};
    }
  }
  template <class R>
  static bool decode(const simdjson::dom::element& value, R& record, DecodeFailure* failure) {
    return EntityAccess::decodeFast(value, record, failure);
  }
  template <std::size_t N>
  static bool members(const simdjson::dom::element& json, const std::array<std::string_view, N>& keys,
                      Found<N>& found) {
    simdjson::dom::object object;
    if (json.get_object().get(object) != simdjson::SUCCESS) return false;
    // One pass over the members. The search starts after the last match, so
    // members sent in table order cost one comparison each. A later member
    // under the same key replaces an earlier one, as in nlohmann's object.
    std::size_t next = 0;
    for (const simdjson::dom::key_value_pair member : object) {
      for (std::size_t tried = 0, at = next; tried < N; ++tried, at = at + 1 == N ? 0 : at + 1) {
        if (keys[at] == member.key) {
          found.values[at] = member.value;
          found.present[at] = true;
          next = at + 1 == N ? 0 : at + 1;
          break;
        }
      }
    }
    return true;
  }
  template <class Visit>
  static bool elements(const simdjson::dom::element& value, Visit&& visit) {
    simdjson::dom::array array;
    if (value.get_array().get(array) != simdjson::SUCCESS) return false;
    for (const simdjson::dom::element element : array) {
      if (!visit(element)) break;
    }
    return true;
  }
};

}  // namespace tavren::coding
