#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "tavren/platform/MainQueue.hpp"

namespace tavren {

/// An observable value. Every assignment queues, for each registered
/// observer, one main-queue task that calls its block with the value current
/// when the task runs. Hold it as std::shared_ptr (use Observable<T>::make).
///
/// An observer is held weakly: once the observing object is destroyed its
/// block is never called again, and its entries are dropped.
template <class T>
class Observable : public std::enable_shared_from_this<Observable<T>> {
 public:
  using Block = std::function<void(const T&)>;

  struct Observer {
    std::weak_ptr<const void> observer;
    std::shared_ptr<const Block> block;
  };

  static std::shared_ptr<Observable> make(T initial) { return std::make_shared<Observable>(std::move(initial)); }

  explicit Observable(T initial) : value_(std::move(initial)) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  /// A copy of the current value.
  T value() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  /// Stores the value, then notifies every observer.
  void setValue(T newValue) {
    {
      std::lock_guard lock(mutex_);
      value_ = std::move(newValue);
    }
    notifyObservers();
  }

  /// Changes the value in place with `change(T&)`, then notifies once. If
  /// `change` throws, nothing is notified and the exception propagates.
  template <class F>
  void modify(F&& change) {
    {
      std::lock_guard lock(mutex_);
      std::forward<F>(change)(value_);
    }
    notifyObservers();
  }

  /// Registers `block` for `on` and queues a first call with the current value.
  void observe(std::weak_ptr<const void> on, Block block) {
    Observer entry{std::move(on), std::make_shared<const Block>(std::move(block))};
    {
      std::lock_guard lock(mutex_);
      observers_.push_back(entry);
    }
    post(std::move(entry));
  }

  /// Drops every entry registered with `observer`, and entries whose observer
  /// no longer exists.
  void remove(const std::shared_ptr<const void>& observer) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [&](const Observer& e) { return e.observer.expired() || sameOwner(e.observer, observer); });
  }

  /// Number of live entries (for tests and diagnostics).
  std::size_t observerCount() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : observers_) n += e.observer.expired() ? 0 : 1;
    return n;
  }

 private:
  static bool sameOwner(const std::weak_ptr<const void>& a, const std::shared_ptr<const void>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
  }

  void notifyObservers() {
    std::vector<Observer> snapshot;
    {
      std::lock_guard lock(mutex_);
      std::erase_if(observers_, [](const Observer& e) { return e.observer.expired(); });
      snapshot = observers_;
    }
    for (auto& entry : snapshot) post(std::move(entry));
  }

  void post(Observer entry) {
    platform::MainQueue::main().async([self = this->shared_from_this(), entry = std::move(entry)] {
      if (entry.observer.expired()) return;
      const T current = self->value();
      (*entry.block)(current);
    });
  }

  mutable std::mutex mutex_;
  std::vector<Observer> observers_;
  T value_;
};

}  // namespace tavren
