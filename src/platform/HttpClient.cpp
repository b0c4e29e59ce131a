#include "platform/HttpClient.hpp"

#include <curl/curl.h>
#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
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
// Longest sleep of the worker between checks of its queue.
constexpr int kPollMilliseconds = 1000;

constexpr const char* kTooLarge = "The answer's body is larger than the 8 MiB limit";
constexpr const char* kOutOfMemory = "Out of memory";  // short enough not to allocate
constexpr const char* kNotHttps = "Only https URLs are sent";

static_assert(HttpClient::kMaxBodyBytes == 8u << 20, "kTooLarge names the limit");

enum class Abort { none, tooLarge, outOfMemory };

struct Transfer {
  HttpRequest request;
  HttpClient::Completion completion;
  std::shared_ptr<const HttpClient::TestOptions> options;
  curl_slist* headers = nullptr;
  curl_slist* connectTo = nullptr;
  Bytes received;
  Abort abort = Abort::none;
  char errorText[CURL_ERROR_SIZE] = {};

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    curl_slist_free_all(headers);
    curl_slist_free_all(connectTo);
  }
};

// Keeps at most kMaxBodyBytes of decoded body; anything more, or a failed
// allocation, ends the transfer.
std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* transfer = static_cast<Transfer*>(user);
  Bytes& received = transfer->received;
  const std::size_t length = size * count;
  if (length > HttpClient::kMaxBodyBytes - received.size()) {
    transfer->abort = Abort::tooLarge;
    Bytes().swap(received);
    return CURL_WRITEFUNC_ERROR;
  }
  try {
    const std::size_t needed = received.size() + length;
    if (needed > received.capacity()) {
      received.reserve(std::min(std::max(needed, 2 * received.capacity()), HttpClient::kMaxBodyBytes));
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    received.insert(received.end(), bytes, bytes + length);
  } catch (...) {
    transfer->abort = Abort::outOfMemory;
    Bytes().swap(received);
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// A field that would end the header line early and smuggle in another.
bool isSafeHeader(const std::pair<std::string, std::string>& field) {
  constexpr std::string_view kLineBreaks("\r\n\0", 3);
  return field.first.find_first_of(kLineBreaks) == std::string::npos &&
         field.second.find_first_of(kLineBreaks) == std::string::npos;
}

bool isHttps(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return false;
  char* scheme = nullptr;
  const bool https = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                     curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                     std::strcmp(scheme, "https") == 0;
  curl_free(scheme);
  curl_url_cleanup(parsed);
  return https;
}

// Why a request must not be sent at all, or null.
const char* refusal(const HttpRequest& request) {
  if (!isHttps(request.url)) return kNotHttps;
  const auto& headers = request.headers;
  if (!std::all_of(headers.begin(), headers.end(), &isSafeHeader)) return "A header field holds a line break";
  return nullptr;
}

curl_slist* append(curl_slist* list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list, line.c_str());
  return grown != nullptr ? grown : list;
}

void configure(CURL* easy, Transfer& t, const std::string& userAgent) {
  const HttpRequest& request = t.request;
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorText);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  // A declared length over the limit fails before any of the body is read.
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(HttpClient::kMaxBodyBytes));

  // Default header fields of the client.
  curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can decode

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

HttpClient* theClient = nullptr;

}  // namespace

// Never destroyed: at exit it is stopped and joined, in a forked child it is
// left as the parent had it.
struct HttpClient::Worker {
  explicit Worker(std::mutex& guard) : mutex(guard), userAgent(HttpClient::userAgent()) {}

  std::mutex& mutex;  // the client's
  const std::string userAgent;
  CURLM* multi = nullptr;
  std::thread thread;
  std::atomic<std::size_t> inFlight{0};
  // Set at exit: no completion runs afterwards.
  std::atomic<bool> silenced{false};
  // A parent's worker, kept reachable in a forked child.
  Worker* previous = nullptr;

  // Guarded by mutex.
  std::vector<std::unique_ptr<Transfer>> incoming;
  bool stopping = false;

  // Worker thread only.
  std::vector<CURL*> idle;

  // Posts the completion; a completion that cannot be posted is dropped.
  void deliver(Completion& completion, HttpResponse& response) noexcept {
    try {
      MainQueue::main().async([this, completion = std::move(completion), response = std::move(response)]() mutable {
        struct Done {
          std::atomic<std::size_t>& count;
          ~Done() { count.fetch_sub(1, std::memory_order_acq_rel); }
        } done{inFlight};
        if (silenced.load(std::memory_order_acquire)) return;
        completion(std::move(response));
      });
    } catch (...) {
      inFlight.fetch_sub(1, std::memory_order_acq_rel);
    }
  }

  void fail(Transfer& transfer, const char* text) noexcept {
    HttpResponse response;
    try {
      response.error = text;
    } catch (...) {
      response.error = kOutOfMemory;
    }
    deliver(transfer.completion, response);
  }

  void recycle(CURL* easy) noexcept {
    curl_easy_reset(easy);
    if (idle.size() < kMaxIdleHandles) {
      try {
        idle.push_back(easy);
        return;
      } catch (...) {
      }
    }
    curl_easy_cleanup(easy);
  }

  void start(std::unique_ptr<Transfer> transfer) noexcept {
    if (const char* refused = refusal(transfer->request)) {
      fail(*transfer, refused);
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
      fail(*transfer, "Could not create a transfer");
      return;
    }
    try {
      configure(easy, *transfer, userAgent);
    } catch (...) {
      recycle(easy);
      fail(*transfer, kOutOfMemory);
      return;
    }
    const CURLMcode added = curl_multi_add_handle(multi, easy);
    if (added != CURLM_OK) {
      recycle(easy);
      fail(*transfer, curl_multi_strerror(added));
      return;
    }
    transfer.release();  // owned through CURLOPT_PRIVATE until finish()
  }

  void finish(CURL* easy, CURLcode code) noexcept {
    Transfer* raw = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
    std::unique_ptr<Transfer> transfer(raw);
    long status = 0;
    if (code == CURLE_OK) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(multi, easy);
    recycle(easy);

    HttpResponse response;
    try {
      if (transfer->abort == Abort::tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        response.error = kTooLarge;
      } else if (transfer->abort == Abort::outOfMemory) {
        response.error = kOutOfMemory;
      } else if (code != CURLE_OK) {
        response.error = transfer->errorText[0] != '\0' ? transfer->errorText : curl_easy_strerror(code);
      } else if (status != 0) {
        response.status = status;
      }
      if (!transfer->received.empty()) response.body = std::move(transfer->received);
    } catch (...) {
      response = HttpResponse{};
      response.error = kOutOfMemory;
    }
    deliver(transfer->completion, response);
  }

  void run() noexcept {
    // A peer closing its socket must never raise SIGPIPE in this thread.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    for (;;) {
      std::vector<std::unique_ptr<Transfer>> batch;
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
    // Transfers in flight are abandoned as they are: nothing is torn down, so
    // no completion runs and no connection is touched after this.
  }
};

HttpClient::HttpClient() {
  theClient = this;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Registered after the TLS library set up its own exit handler, so this one
  // runs first: the worker has ended, its thread-local TLS state freed,
  // before that cleanup.
  std::atexit([] { theClient->stopAtExit(); });
  // No one holds the lock across fork(), so the child finds the client
  // consistent; its worker thread does not exist there.
  pthread_atfork([] { theClient->mutex_.lock(); }, [] { theClient->mutex_.unlock(); },
                 [] { theClient->dropWorkerInForkedChild(); });
}

HttpClient& HttpClient::shared() {
  static auto* client = new HttpClient();
  return *client;
}

// Called with mutex_ held.
HttpClient::Worker* HttpClient::startWorker() {
  auto worker = std::make_unique<Worker>(mutex_);
  worker->multi = curl_multi_init();
  if (worker->multi == nullptr) throw std::runtime_error("curl_multi_init failed");
  curl_multi_setopt(worker->multi, CURLMOPT_MAXCONNECTS, kMaxCachedConnections);
  curl_multi_setopt(worker->multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  Worker* raw = worker.get();
  try {
    worker->thread = std::thread([raw] { raw->run(); });
  } catch (...) {
    curl_multi_cleanup(worker->multi);
    throw;
  }
  worker->previous = abandoned_;
  worker_.store(worker.release(), std::memory_order_release);
  return raw;
}

void HttpClient::send(HttpRequest request, Completion completion) {
  auto transfer = std::make_unique<Transfer>();
  transfer->request = std::move(request);
  transfer->completion = std::move(completion);
  Worker* worker = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (exiting_) return;  // never sent, never answered
    worker = worker_.load(std::memory_order_relaxed);
    if (worker == nullptr) {
      try {
        worker = startWorker();
      } catch (const std::exception&) {
        worker = nullptr;
      }
    }
    if (worker != nullptr) {
      transfer->options = options_;
      worker->incoming.push_back(std::move(transfer));
      worker->inFlight.fetch_add(1, std::memory_order_acq_rel);
    }
  }
  if (worker == nullptr) {
    auto failed = std::make_shared<Completion>(std::move(transfer->completion));
    MainQueue::main().async([failed] {
      HttpResponse response;
      response.error = "Could not start the HTTP worker";
      (*failed)(std::move(response));
    });
    return;
  }
  curl_multi_wakeup(worker->multi);
}

void HttpClient::stopAtExit() {
  Worker* worker = nullptr;
  {
    std::lock_guard lock(mutex_);
    exiting_ = true;
    worker = worker_.load(std::memory_order_relaxed);
    if (worker == nullptr) return;
    worker->stopping = true;
    worker->silenced.store(true, std::memory_order_release);
  }
  curl_multi_wakeup(worker->multi);
  if (worker->thread.joinable() && worker->thread.get_id() != std::this_thread::get_id()) worker->thread.join();
}

// The only thread of the child; mutex_ is held since the fork.
void HttpClient::dropWorkerInForkedChild() {
  if (Worker* worker = worker_.load(std::memory_order_relaxed)) {
    abandoned_ = worker;
    worker_.store(nullptr, std::memory_order_release);
  }
  mutex_.unlock();
}

void HttpClient::setTestOptions(TestOptions options) {
  HttpClient& client = shared();
  auto snapshot = std::make_shared<const TestOptions>(std::move(options));
  std::lock_guard lock(client.mutex_);
  client.options_ = std::move(snapshot);
}

std::size_t HttpClient::inFlight() const {
  const Worker* worker = worker_.load(std::memory_order_acquire);
  return worker != nullptr ? worker->inFlight.load(std::memory_order_acquire) : 0;
}

std::string HttpClient::userAgent() { return std::string("TavrenSDK/") + settings::kVersionString; }

}  // namespace tavren::platform
