#include "platform/HttpClient.hpp"

#include <curl/curl.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "tavren/platform/MainQueue.hpp"
#include "tavren_build/BuildSettings.hpp"

namespace tavren::platform {
namespace {

// Large enough that the cache never shrinks to nothing when the last
// transfer is removed from the multi handle.
constexpr long kMaxCachedConnections = 64;
// Finished easy handles kept for reuse.
constexpr std::size_t kMaxIdleHandles = 16;
// Longest wait for the worker at process exit.
constexpr auto kExitGrace = std::chrono::seconds(2);
// Longest sleep of the worker between checks of its queue.
constexpr int kPollMilliseconds = 1000;

struct Transfer {
  HttpRequest request;
  HttpClient::Completion completion;
  std::shared_ptr<const HttpClient::TestOptions> options;
  curl_slist* headers = nullptr;
  curl_slist* connectTo = nullptr;
  Bytes received;
  char errorText[CURL_ERROR_SIZE] = {};

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    curl_slist_free_all(headers);
    curl_slist_free_all(connectTo);
  }
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  transfer->received.insert(transfer->received.end(), reinterpret_cast<const std::uint8_t*>(data),
                            reinterpret_cast<const std::uint8_t*>(data) + length);
  return length;
}

// A field that would end the header line early and smuggle in another.
bool isSafeHeader(const std::pair<std::string, std::string>& field) {
  constexpr std::string_view kLineBreaks("\r\n\0", 3);
  return field.first.find_first_of(kLineBreaks) == std::string::npos &&
         field.second.find_first_of(kLineBreaks) == std::string::npos;
}

curl_slist* append(curl_slist* list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list, line.c_str());
  return grown != nullptr ? grown : list;
}

void configure(CURL* easy, Transfer& t) {
  const HttpRequest& request = t.request;
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorText);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);

  // Default header fields of the client.
  static const std::string agent = HttpClient::userAgent();
  curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());  // curl copies option strings
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");      // every encoding curl can decode

  // One time-out for the whole transfer: name resolution, connecting, TLS and
  // the reply.
  auto timeout = request.timeout;
  if (t.options && t.options->maxTimeout) timeout = std::min(timeout, *t.options->maxTimeout);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(timeout.count(), 1)));

  for (const auto& [name, value] : request.headers) {
    // "Name;" is curl's way of sending a field with an empty value.
    t.headers = append(t.headers, value.empty() ? name + ";" : name + ": " + value);
  }
  // The body goes with the request; no 100-continue round trip.
  if (request.body) t.headers = append(t.headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers);

  const std::string& method = request.method;
  if (request.body) {
    static const char kEmpty[] = "";
    const char* data = request.body->empty() ? kEmpty : reinterpret_cast<const char*>(request.body->data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, data);
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method.empty() || method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  if (t.options) {
    if (t.options->caFile) curl_easy_setopt(easy, CURLOPT_CAINFO, t.options->caFile->c_str());
    for (const auto& entry : t.options->connectTo) t.connectTo = append(t.connectTo, entry);
    if (t.connectTo != nullptr) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, t.connectTo);
  }
}

}  // namespace

struct HttpClient::Worker {
  CURLM* multi = nullptr;
  std::atomic<std::size_t> inFlight{0};

  // Guarded by mutex.
  std::mutex mutex;
  std::condition_variable exitedChanged;
  std::deque<std::unique_ptr<Transfer>> incoming;
  std::shared_ptr<const TestOptions> options;
  bool stopping = false;
  bool exited = false;

  // Worker thread only.
  std::vector<CURL*> idle;

  void deliver(Completion completion, HttpResponse response) {
    MainQueue::main().async([this, completion = std::move(completion), response = std::move(response)]() mutable {
      struct Done {
        std::atomic<std::size_t>& count;
        ~Done() { count.fetch_sub(1, std::memory_order_acq_rel); }
      } done{inFlight};
      completion(std::move(response));
    });
  }

  void deliverFailure(Completion completion, std::string text) {
    HttpResponse response;
    response.error = std::move(text);
    deliver(std::move(completion), std::move(response));
  }

  void recycle(CURL* easy) {
    curl_easy_reset(easy);
    if (idle.size() < kMaxIdleHandles) {
      idle.push_back(easy);
    } else {
      curl_easy_cleanup(easy);
    }
  }

  void start(std::unique_ptr<Transfer> transfer) {
    const auto& headers = transfer->request.headers;
    if (!std::all_of(headers.begin(), headers.end(), &isSafeHeader)) {
      deliverFailure(std::move(transfer->completion), "A header field holds a line break");
      return;
    }
    CURL* easy = nullptr;
    if (!idle.empty()) {
      easy = idle.back();
      idle.pop_back();
    } else {
      easy = curl_easy_init();
    }
    if (easy == nullptr) {
      deliverFailure(std::move(transfer->completion), "Could not create a transfer");
      return;
    }
    configure(easy, *transfer);
    const CURLMcode added = curl_multi_add_handle(multi, easy);
    if (added != CURLM_OK) {
      recycle(easy);
      deliverFailure(std::move(transfer->completion), curl_multi_strerror(added));
      return;
    }
    transfer.release();  // owned through CURLOPT_PRIVATE until finish()
  }

  void finish(CURL* easy, CURLcode code) {
    Transfer* raw = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
    std::unique_ptr<Transfer> transfer(raw);

    HttpResponse response;
    if (code == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      if (status != 0) response.status = status;
    } else {
      response.error = transfer->errorText[0] != '\0' ? std::string(transfer->errorText) : curl_easy_strerror(code);
    }
    if (!transfer->received.empty()) response.body = std::move(transfer->received);

    curl_multi_remove_handle(multi, easy);
    recycle(easy);
    deliver(std::move(transfer->completion), std::move(response));
  }

  void run() {
    // A peer closing its socket must never raise SIGPIPE in this thread.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    for (;;) {
      std::deque<std::unique_ptr<Transfer>> batch;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        batch.swap(incoming);
      }
      for (auto& transfer : batch) start(std::move(transfer));

      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
      }
      curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
    }
    // At process exit: transfers in flight are abandoned, not torn down, so
    // nothing here races the TLS library's own exit-time cleanup.
    {
      std::lock_guard lock(mutex);
      exited = true;
    }
    exitedChanged.notify_all();
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    std::unique_lock lock(mutex);
    exitedChanged.wait_for(lock, kExitGrace, [this] { return exited; });
  }
};

HttpClient::HttpClient() : worker_(new Worker()) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  worker_->multi = curl_multi_init();
  curl_multi_setopt(worker_->multi, CURLMOPT_MAXCONNECTS, kMaxCachedConnections);
  curl_multi_setopt(worker_->multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  // Registered after the TLS library set up its own exit handler, so this one
  // runs first and the worker is quiet before that cleanup.
  static Worker* exiting = nullptr;
  exiting = worker_;
  std::atexit([] { exiting->stop(); });
  std::thread([worker = worker_] { worker->run(); }).detach();
}

HttpClient& HttpClient::shared() {
  static auto* client = new HttpClient();
  return *client;
}

void HttpClient::send(HttpRequest request, Completion completion) {
  auto transfer = std::make_unique<Transfer>();
  transfer->request = std::move(request);
  transfer->completion = std::move(completion);
  worker_->inFlight.fetch_add(1, std::memory_order_acq_rel);
  {
    std::lock_guard lock(worker_->mutex);
    if (!worker_->stopping) {
      transfer->options = worker_->options;
      worker_->incoming.push_back(std::move(transfer));
    }
  }
  if (transfer) {
    worker_->deliverFailure(std::move(transfer->completion), "The HTTP client has shut down");
    return;
  }
  curl_multi_wakeup(worker_->multi);
}

void HttpClient::setTestOptions(TestOptions options) {
  Worker* worker = shared().worker_;
  auto snapshot = std::make_shared<const TestOptions>(std::move(options));
  std::lock_guard lock(worker->mutex);
  worker->options = std::move(snapshot);
}

std::size_t HttpClient::inFlight() const { return worker_->inFlight.load(std::memory_order_acquire); }

std::string HttpClient::userAgent() { return std::string("TavrenSDK/") + settings::kVersionString; }

}  // namespace tavren::platform
