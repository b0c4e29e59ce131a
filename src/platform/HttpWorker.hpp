#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/CurlHandles.hpp"
#include "platform/HttpHostQueues.hpp"
#include "platform/HttpTransfer.hpp"

namespace tavren::platform {

/// The thread that drives curl's multi handle: it takes the transfers the
/// client queues, hands them to curl as the host queues allow and posts each
/// outcome to the main queue. It never touches other library state; the
/// DEV line of a failed transfer is written by the posted task.
///
/// Never destroyed: at exit it is stopped and joined with its transfers left
/// as they are; in a forked child its thread does not exist and it is left
/// as the parent had it.
class HttpWorker {
 public:
  /// `mutex` is the client's: it guards the incoming queue and `stopping`.
  /// Throws when curl or the thread cannot be set up.
  explicit HttpWorker(std::mutex& mutex);
  HttpWorker(const HttpWorker&) = delete;
  HttpWorker& operator=(const HttpWorker&) = delete;

  /// Queues a transfer; called with the mutex held.
  void enqueue(std::unique_ptr<HttpTransfer> transfer);
  /// Wakes the thread to look at its queue.
  void wakeUp() noexcept;
  /// Asks the thread to end, with the mutex held; no completion runs after.
  void stopLocked() noexcept;
  /// Waits for the thread to end (unless called on it).
  void join() noexcept;

  /// Transfers queued whose completion has not run yet.
  std::size_t inFlight() const { return inFlight_.load(std::memory_order_acquire); }

 private:
  struct Running {
    CurlEasy easy;
    std::unique_ptr<HttpTransfer> transfer;
  };

  void run() noexcept;
  void admit(std::unique_ptr<HttpTransfer> transfer) noexcept;
  void startReady() noexcept;
  const char* launch(CurlEasy& easy, std::unique_ptr<HttpTransfer>& transfer) noexcept;
  void giveUp(CurlEasy easy, HttpTransfer& transfer, const char* failure) noexcept;
  void finish(CURL* easy, CURLcode code) noexcept;
  void fail(HttpTransfer& transfer, const char* text) noexcept;
  void deliver(HttpTransfer& transfer, HttpResponse& response) noexcept;
  void recycle(CurlEasy easy) noexcept;

  std::mutex& mutex_;
  const std::string userAgent_;
  // TLS sessions of every transfer, so a new connection to a host resumes
  // the last session with it. Used by this thread alone, so it has no lock.
  CurlShare share_;
  CurlMulti multi_;
  std::atomic<std::size_t> inFlight_{0};
  std::atomic<bool> silenced_{false};

  // Guarded by mutex_.
  std::vector<std::unique_ptr<HttpTransfer>> incoming_;
  bool stopping_ = false;

  // Worker thread only.
  HttpHostQueues queues_;
  std::unordered_map<CURL*, Running> running_;
  std::vector<CurlEasy> idle_;

  std::thread thread_;  // last: started once everything above is made
};

}  // namespace tavren::platform
