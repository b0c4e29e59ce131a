#include "platform/HttpClient.hpp"

#include <curl/curl.h>
#include <pthread.h>

#include <cstdlib>
#include <exception>

#include "platform/HttpTransfer.hpp"
#include "platform/HttpWorker.hpp"
#include "tavren/platform/MainQueue.hpp"
#include "tavren_build/BuildSettings.hpp"

namespace tavren::platform {
namespace {

HttpClient* theClient = nullptr;

}  // namespace

// The library's exit and fork handlers, all of them:
//  - HttpClient, registered here when the client is made (first request):
//    atexit stopAtExit() silences every completion still to run and joins
//    the worker; pthread_atfork holds mutex_ across fork(), and the child
//    forgets the parent's worker (its thread does not exist there), so the
//    child's first request starts a worker of its own.
//  - CachedSecureStore, registered when the keychain store is first used:
//    atexit close() gives queued keychain writes a last, bounded try and logs
//    what was not made; pthread_atfork holds the memory side's lock.
// atexit handlers run in the reverse order of registration. The client and
// the store share nothing, so their order between themselves does not
// matter. What does: this one is registered just after curl_global_init()
// set up the TLS library, which registered its own clean-up, so the worker
// has ended and its thread-local TLS state is freed before that clean-up
// runs; and the store's logger is made before its handler is registered.
HttpClient::HttpClient() {
  theClient = this;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::atexit([] { theClient->stopAtExit(); });
  pthread_atfork([] { theClient->mutex_.lock(); }, [] { theClient->mutex_.unlock(); },
                 [] { theClient->dropWorkerInForkedChild(); });
}

HttpClient::~HttpClient() = default;

HttpClient& HttpClient::shared() {
  static auto* client = new HttpClient();
  return *client;
}

void HttpClient::send(HttpRequest request, Completion completion) {
  auto transfer = std::make_unique<HttpTransfer>(std::move(request), std::move(completion));
  HttpWorker* worker = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (exiting_) return;  // never sent, never answered
    if (worker_ == nullptr) {
      try {
        workers_.reserve(workers_.size() + 1);
        workers_.push_back(std::make_unique<HttpWorker>(mutex_));
        worker_ = workers_.back().get();
      } catch (const std::exception&) {
        worker_ = nullptr;
      }
    }
    worker = worker_;
    if (worker != nullptr) {
      transfer->options = options_;
      worker->enqueue(std::move(transfer));
    }
  }
  if (worker == nullptr) {
    // NOLINTNEXTLINE(bugprone-use-after-move): only a worker takes the transfer, and there is none
    auto failed = std::make_shared<Completion>(std::move(transfer->completion));
    MainQueue::main().async([failed] {
      HttpResponse response;
      response.error = "Could not start the HTTP worker";
      (*failed)(std::move(response));
    });
    return;
  }
  worker->wakeUp();
}

void HttpClient::stopAtExit() {
  HttpWorker* worker = nullptr;
  {
    std::lock_guard lock(mutex_);
    exiting_ = true;
    worker = worker_;
    if (worker == nullptr) return;
    worker->stopLocked();
  }
  worker->join();
}

// The only thread of the child; mutex_ is held since the fork.
void HttpClient::dropWorkerInForkedChild() {
  worker_ = nullptr;
  mutex_.unlock();
}

void HttpClient::setTestOptions(TestOptions options) {
  HttpClient& client = shared();
  auto snapshot = std::make_shared<const TestOptions>(std::move(options));
  std::lock_guard lock(client.mutex_);
  client.options_ = std::move(snapshot);
}

std::size_t HttpClient::inFlight() const {
  std::lock_guard lock(mutex_);
  return worker_ != nullptr ? worker_->inFlight() : 0;
}

std::string HttpClient::userAgent() { return std::string("TavrenSDK/") + settings::kVersionString; }

}  // namespace tavren::platform
