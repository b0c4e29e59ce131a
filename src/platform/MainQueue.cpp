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
    const bool wasEmpty = tasks_.empty();
    tasks_.push_back(std::move(task));
    if (wasEmpty) wake = wakeUp_;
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

std::size_t MainQueue::runBatch() {
  std::deque<Task> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(tasks_);
  }
  for (auto& task : batch) {
    try {
      task();
    } catch (const std::exception& e) {
      reportEscaped(e.what(), 56);
    } catch (...) {
      reportEscaped("a task threw a non-standard exception", 58);
    }
  }
  return batch.size();
}

std::size_t MainQueue::runPending() {
  std::size_t ran = 0;
  for (int round = 0; round < kMaxRounds; ++round) {
    const std::size_t batch = runBatch();
    if (batch == 0) break;
    ran += batch;
  }
  return ran;
}

bool MainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    runBatch();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    if (tasks_.empty() && !cv_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) {
      lock.unlock();
      runBatch();
      return done();
    }
  }
}

std::size_t MainQueue::runFor(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  std::size_t ran = 0;
  for (;;) {
    ran += runBatch();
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
