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
/// (or after) the first read. Safe to read from several threads.
template <class T, auto Make>
class LazyMember {
 public:
  std::shared_ptr<T> get() {
    std::lock_guard lock(mutex_);
    if (!value_) value_ = Make();
    return value_;
  }
  void set(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  bool isMade() const {
    std::lock_guard lock(mutex_);
    return value_ != nullptr;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> value_;
};

}  // namespace tavren
