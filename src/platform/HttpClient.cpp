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

// Exit and fork handlers of the HTTP client, registered once, here:
//  - atexit: stopAtExit() silences every completion still to run and joins
//    the worker. curl_global_init() has just set up the TLS library, which
//    registered its own clean-up; handlers run in the reverse order of
//    registration, so the worker has ended, its thread-local TLS state
//    freed, before that clean-up runs.
//  - pthread_atfork: the prepare handler takes mutex_, so no other thread is
//    inside the client while fork() copies it; the parent's handler releases
//    it; the child's handler forgets the parent's worker (its thread does not
//    exist there), so the child's first request starts a worker of its own,
//    and then releases it.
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
