#include "tavren/platform/MainQueue.hpp"

#include <cstdint>
#include <exception>
#include <utility>

#include "platform/LogSink.hpp"

namespace tavren::platform {
namespace {

// Written like every other library line: development only.
void reportEscaped(const char* what, std::int64_t line) noexcept {
  try {
    librarySink()->postError(what, "MainQueue.runPending()", line);
  } catch (...) {
    // Nothing more can be done about a failing report.
  }
}

}  // namespace

MainQueue& MainQueue::main() {
  static auto* queue = new MainQueue();
  return *queue;
}

void MainQueue::async(Task task) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    // Nothing waited that a running round has not already taken.
    const bool nothingWaiting = tasks_.size() == claimed_;
    tasks_.push_back(std::move(task));
    if (nothingWaiting) wake = wakeUp_;
  }
  cv_.notify_all();
  if (wake) {
    try {
      wake();
    } catch (...) {
      // A host's wake-up handler must not take the poster down.
    }
  }
}

std::size_t MainQueue::runRound() {
  {
    std::lock_guard lock(mutex_);
    claimed_ = tasks_.size();
  }
  std::size_t ran = 0;
  for (;;) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      // A pump started by a task runs the rest of this round itself.
      if (claimed_ == 0) break;
      --claimed_;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    ++ran;
    try {
      task();
    } catch (const std::exception& e) {
      reportEscaped(e.what(), __LINE__);
    } catch (...) {
      reportEscaped("a task threw a non-standard exception", __LINE__);
    }
  }
  return ran;
}

std::size_t MainQueue::runPending() {
  std::size_t ran = 0;
  for (int round = 0; round < kMaxRounds; ++round) {
    const std::size_t count = runRound();
    if (count == 0) break;
    ran += count;
  }
  return ran;
}

bool MainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    runRound();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    if (tasks_.empty() && !cv_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) {
      lock.unlock();
      runRound();
      return done();
    }
  }
}

std::size_t MainQueue::runFor(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  std::size_t ran = 0;
  for (;;) {
    ran += runRound();
    std::unique_lock lock(mutex_);
    if (!cv_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) return ran;
  }
}

void MainQueue::setWakeUpHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  wakeUp_ = std::move(handler);
}

std::size_t MainQueue::pendingCount() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

}  // namespace tavren::platform
