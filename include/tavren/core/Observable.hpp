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
/// when the task runs. Made only by Observable<T>::make, owned by a shared_ptr.
///
/// An observer is held weakly through its owner token: an observer whose owner
/// is empty or already gone is never called, and its entries are dropped. A
/// block runs holding its owner, so the owner lives until the block returns.
template <class T>
class Observable : public std::enable_shared_from_this<Observable<T>> {
  // Lets make_shared reach the constructor while nobody else can.
  struct Key {
    explicit Key() = default;
  };

 public:
  using Block = std::function<void(const T&)>;

  struct Observer {
    std::weak_ptr<const void> observer;
    std::shared_ptr<const Block> block;
  };

  static std::shared_ptr<Observable> make(T initial) { return std::make_shared<Observable>(Key{}, std::move(initial)); }

  Observable(Key, T initial) : value_(std::make_shared<const T>(std::move(initial))) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  /// A copy of the current value.
  T value() const { return *current(); }

  /// Stores the value, then notifies every observer.
  void setValue(T newValue) {
    auto stored = std::make_shared<const T>(std::move(newValue));
    {
      std::lock_guard lock(mutex_);
      value_.swap(stored);
    }
    stored.reset();  // the previous value, released outside the lock
    notifyObservers();
  }

  /// Runs `change(T&)` on a copy of the value, stores the copy, then notifies
  /// once. `change` may use this observable; an assignment made while it runs
  /// (from it or another thread) is overwritten by the stored copy. If
  /// `change` throws, the value stays, nothing is notified and the exception
  /// propagates.
  template <class F>
  void modify(F&& change) {
    T changed = value();
    std::forward<F>(change)(changed);
    setValue(std::move(changed));
  }

  /// Registers `block` for `on` and queues a first call with the current value.
  void observe(std::weak_ptr<const void> on, Block block) {
    Observer entry{std::move(on), std::make_shared<const Block>(std::move(block))};
    auto self = this->shared_from_this();
    {
      std::lock_guard lock(mutex_);
      observers_.push_back(entry);
    }
    post(std::move(self), std::move(entry));
  }

  /// Drops every entry registered with `observer`, and entries whose observer
  /// no longer exists.
  void remove(const std::shared_ptr<const void>& observer) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_,
                  [&](const Observer& e) { return e.observer.expired() || sameOwner(e.observer, observer); });
  }

  /// Number of live entries (for tests and diagnostics).
  std::size_t observerCount() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : observers_) n += e.observer.expired() ? 0 : 1;
    return n;
  }

 private:
  // The value stored now. An assignment stores a new object, so a block reads
  // the value current when its task runs without copying it.
  std::shared_ptr<const T> current() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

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
    if (snapshot.empty()) return;
    auto self = this->shared_from_this();
    for (auto& entry : snapshot) post(self, std::move(entry));
  }

  static void post(std::shared_ptr<Observable> self, Observer entry) {
    platform::MainQueue::main().async([self = std::move(self), entry = std::move(entry)] {
      // Held for the call: an owner released on another thread meanwhile
      // outlives its block, and goes when the call returns.
      const std::shared_ptr<const void> owner = entry.observer.lock();
      if (!owner) return;
      const std::shared_ptr<const T> current = self->current();
      (*entry.block)(*current);
    });
  }

  mutable std::mutex mutex_;
  std::vector<Observer> observers_;
  std::shared_ptr<const T> value_;
};

}  // namespace tavren
