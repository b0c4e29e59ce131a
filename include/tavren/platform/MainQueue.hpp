#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "tavren/TavrenSDKExport.hpp"

namespace tavren::platform {

/// The library's main queue. Results and observer notifications are posted
/// here; the host pumps it from its main thread with runPending() (or
/// runUntil/runFor), or installs a wake-up handler to schedule that on its own
/// event loop.
class TAVREN_SDK_EXPORT MainQueue {
 public:
  using Task = std::function<void()>;

  /// The process-wide queue.
  static MainQueue& main();

  MainQueue() = default;
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  /// Queues a task. Thread-safe, FIFO; never runs the task inline.
  void async(Task task);

  /// Runs the tasks queued before this call (tasks they queue wait for the
  /// next call). Returns how many ran. An exception thrown by a task is caught
  /// and written as an error line of the library's log (development only);
  /// the queue goes on.
  std::size_t runPending();

  /// Runs tasks as they arrive until `done()` is true or the timeout passes.
  /// Returns the last value of `done()`.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  /// Runs tasks as they arrive for the given time. Returns how many ran.
  std::size_t runFor(std::chrono::milliseconds duration);

  /// Called, from the posting thread, when a task is queued to an empty queue.
  void setWakeUpHandler(std::function<void()> handler);

  /// Number of tasks waiting to run.
  std::size_t pendingCount() const;

 private:
  std::size_t runBatch();

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> tasks_;
  std::function<void()> wakeUp_;
};

}  // namespace tavren::platform
