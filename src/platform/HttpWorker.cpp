#include "platform/HttpWorker.hpp"

#include <pthread.h>

#include <csignal>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/LogSink.hpp"
#include "tavren/platform/MainQueue.hpp"

namespace tavren::platform {
namespace {

// Large enough that the cache never shrinks to nothing when the last
// transfer is removed from the multi handle.
constexpr long kMaxCachedConnections = 64;
// Finished easy handles kept for reuse.
constexpr std::size_t kMaxIdleHandles = 16;
// Longest sleep of the worker between checks of its queue.
constexpr int kPollMilliseconds = 1000;

// On the main queue, in DEV only: why a transfer ended without an answer.
// Names the host alone: never a path, query, header or body.
void logFailure(const std::shared_ptr<LoggerManagerProvider>& log, const std::string& error, const std::string& host) {
  LoggerManagerProvider& sink = log ? *log : *librarySink();
  sink.postError(error + " (host: " + host + ")", "HttpClient.send", 32);
}

}  // namespace

HttpWorker::HttpWorker(std::mutex& mutex)
    : mutex_(mutex), userAgent_(HttpClient::userAgent()), share_(curl_share_init()), multi_(curl_multi_init()) {
  if (!multi_ || !share_) throw std::runtime_error("curl_multi_init or curl_share_init failed");
  curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, kMaxCachedConnections);
  curl_multi_setopt(multi_.get(), CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  curl_multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS,
                    static_cast<long>(HttpHostQueues::kConnectionsPerHost));
  curl_multi_setopt(multi_.get(), CURLMOPT_MAX_CONCURRENT_STREAMS,
                    static_cast<long>(HttpHostQueues::kStreamsPerConnection));
  thread_ = std::thread([this] { run(); });
}

void HttpWorker::enqueue(std::unique_ptr<HttpTransfer> transfer) {
  incoming_.push_back(std::move(transfer));
  inFlight_.fetch_add(1, std::memory_order_acq_rel);
}

void HttpWorker::wakeUp() noexcept { curl_multi_wakeup(multi_.get()); }

void HttpWorker::stopLocked() noexcept {
  stopping_ = true;
  silenced_.store(true, std::memory_order_release);
}

void HttpWorker::join() noexcept {
  wakeUp();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// Posts the completion; a completion that cannot be posted is dropped.
void HttpWorker::deliver(HttpTransfer& transfer, HttpResponse& response) noexcept {
  try {
    std::optional<std::string> failedHost;
    std::shared_ptr<LoggerManagerProvider> log;
    if (!response.status && response.error) {
      failedHost = transfer.host;
      if (transfer.options) log = transfer.options->log;
    }
    MainQueue::main().async([this, completion = std::move(transfer.completion), response = std::move(response),
                             failedHost = std::move(failedHost), log = std::move(log)]() mutable {
      struct Done {
        std::atomic<std::size_t>& count;
        ~Done() { count.fetch_sub(1, std::memory_order_acq_rel); }
      } done{inFlight_};
      if (silenced_.load(std::memory_order_acquire)) return;
      if (failedHost) logFailure(log, *response.error, *failedHost);
      completion(std::move(response));
    });
  } catch (...) {
    inFlight_.fetch_sub(1, std::memory_order_acq_rel);
  }
}

void HttpWorker::fail(HttpTransfer& transfer, const char* text) noexcept {
  HttpResponse response;
  try {
    response.error = text;
  } catch (...) {
    response.error = kHttpOutOfMemory;
  }
  deliver(transfer, response);
}

void HttpWorker::recycle(CurlEasy easy) noexcept {
  curl_easy_reset(easy.get());
  if (idle_.size() < kMaxIdleHandles) {
    try {
      idle_.push_back(std::move(easy));
    } catch (...) {
    }
  }
}

void HttpWorker::admit(std::unique_ptr<HttpTransfer> transfer) noexcept {
  if (const char* refused = transfer->refusal()) {
    fail(*transfer, refused);
    return;
  }
  try {
    queues_.push(std::move(transfer));
  } catch (...) {
    if (transfer) fail(*transfer, kHttpOutOfMemory);
  }
}

// Configures `easy` for the next try of `transfer` and hands both to curl;
// null when it did, else why not (both then stay with the caller).
const char* HttpWorker::launch(CurlEasy& easy, std::unique_ptr<HttpTransfer>& transfer) noexcept {
  try {
    transfer->configure(easy.get(), userAgent_);
    curl_easy_setopt(easy.get(), CURLOPT_SHARE, share_.get());
    CURL* handle = easy.get();
    auto entry = running_.try_emplace(handle).first;  // nothing is moved until it exists
    entry->second.easy = std::move(easy);
    entry->second.transfer = std::move(transfer);
    const CURLMcode code = curl_multi_add_handle(multi_.get(), handle);
    if (code == CURLM_OK) return nullptr;
    easy = std::move(entry->second.easy);
    transfer = std::move(entry->second.transfer);
    running_.erase(entry);
    return curl_multi_strerror(code);
  } catch (...) {
    return kHttpOutOfMemory;
  }
}

// Hands curl every transfer its host can carry now; each one's time-out
// starts here.
void HttpWorker::startReady() noexcept {
  while (std::unique_ptr<HttpTransfer> transfer = queues_.next()) {
    CurlEasy easy;
    if (!idle_.empty()) {
      easy = std::move(idle_.back());
      idle_.pop_back();
    } else {
      easy.reset(curl_easy_init());
    }
    const char* failure = easy ? launch(easy, transfer) : "Could not create a transfer";
    if (failure != nullptr) giveUp(std::move(easy), *transfer, failure);
  }
}

// Ends a transfer that could not be handed to curl.
void HttpWorker::giveUp(CurlEasy easy, HttpTransfer& transfer, const char* failure) noexcept {
  if (easy) recycle(std::move(easy));
  queues_.finished(transfer.origin, std::nullopt);
  fail(transfer, failure);
}

void HttpWorker::finish(CURL* easy, CURLcode code) noexcept {
  auto found = running_.find(easy);
  if (found == running_.end()) return;
  Running done = std::move(found->second);
  running_.erase(found);
  curl_multi_remove_handle(multi_.get(), easy);

  if (done.transfer->mayRetry(easy, code)) {
    // The second try keeps the first one's place in its host's count.
    curl_easy_reset(easy);
    if (const char* failure = launch(done.easy, done.transfer)) giveUp(std::move(done.easy), *done.transfer, failure);
    return;
  }
  HttpResponse response = done.transfer->response(easy, code);
  long version = CURL_HTTP_VERSION_NONE;
  curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
  std::optional<bool> multiplexed;
  if (response.status) multiplexed = version == CURL_HTTP_VERSION_2_0;
  queues_.finished(done.transfer->origin, multiplexed);
  recycle(std::move(done.easy));
  deliver(*done.transfer, response);
}

void HttpWorker::run() noexcept {
  // A peer closing its socket must never raise SIGPIPE in this thread.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  for (;;) {
    std::vector<std::unique_ptr<HttpTransfer>> batch;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      batch.swap(incoming_);
    }
    for (auto& transfer : batch) admit(std::move(transfer));
    startReady();

    int active = 0;
    curl_multi_perform(multi_.get(), &active);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
      if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
    }
    startReady();
    curl_multi_poll(multi_.get(), nullptr, 0, kPollMilliseconds, nullptr);
  }
  // Transfers in flight are abandoned as they are: nothing is torn down, so
  // no completion runs and no connection is touched after this.
}

}  // namespace tavren::platform
