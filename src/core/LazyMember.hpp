#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace tavren {

/// The default maker of a LazyMember: a new T.
template <class T>
std::shared_ptr<T> makeNew() {
  return std::make_shared<T>();
}

/// A member made by `Make` on first read and kept; it may be assigned before
/// (or after) the first read, and assigning nullptr makes the next read make a
/// new one. Each slot has its own lock, so it may be read and assigned from
/// several threads; `Make` runs under that lock, so reads that race make one
/// value.
///
/// Public classes hold their slots behind a forward-declared record made in
/// their source file, so no lock shows in a public header.
template <class T, auto Make = &makeNew<T>>
class LazyMember {
 public:
  std::shared_ptr<T> get() {
    std::lock_guard lock(mutex_);
    if (!value_) value_ = Make();
    return value_;
  }
  void set(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    value_.swap(value);  // the previous value goes with `value`, after the lock
  }
  /// Whether a value is held now (made by a read or assigned).
  bool isMade() const {
    std::lock_guard lock(mutex_);
    return value_ != nullptr;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> value_;
};

}  // namespace tavren
