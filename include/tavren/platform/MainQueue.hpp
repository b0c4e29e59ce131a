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

  /// At most this many rounds run in one runPending(). An answer takes three
  /// (the reply is handled, its result runs, its observers are told), and a
  /// result may start a call that is answered at once; eight leave room for
  /// that, while a task that queues itself again and again still lets the
  /// host's frame end.
  static constexpr int kMaxRounds = 8;

  /// Runs the tasks queued before this call, then those they queue, round
  /// after round in FIFO order, until the queue is empty or kMaxRounds rounds
  /// have run; what is left waits for the next call. So a host that pumps once
  /// per frame sees an answer, its result and its observers in one frame.
  /// Returns how many ran. A pump started from inside a task (runPending,
  /// runUntil or runFor) runs the tasks that come next, in the same order;
  /// the outer pump then goes on with what is left. An exception thrown by a
  /// task is caught and written as an error line of the library's log
  /// (development only); the queue goes on.
  std::size_t runPending();

  /// Runs tasks as they arrive until `done()` is true or the timeout passes.
  /// Returns the last value of `done()`.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  /// Runs tasks as they arrive for the given time. Returns how many ran.
  std::size_t runFor(std::chrono::milliseconds duration);

  /// Called, from the posting thread, when a task is queued to an empty queue
  /// (tasks a running round has taken count as gone), so work that a pump's
  /// tasks queue calls it again.
  void setWakeUpHandler(std::function<void()> handler);

  /// Number of tasks waiting to run.
  std::size_t pendingCount() const;

 private:
  // Runs the tasks queued when it starts, one at a time from the front.
  std::size_t runRound();

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> tasks_;
  // How many tasks at the front of tasks_ the running round will still take.
  std::size_t claimed_ = 0;
  std::function<void()> wakeUp_;
};

}  // namespace tavren::platform
