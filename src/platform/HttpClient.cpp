#include "platform/HttpClient.hpp"

#include <exception>

#include "platform/HttpTransfer.hpp"
#include "platform/HttpWorker.hpp"
#include "platform/ProcessHooks.hpp"
#include "tavren/platform/MainQueue.hpp"
#include "tavren_build/BuildSettings.hpp"

namespace tavren::platform {

// Its exit and fork handlers are registered, with the library's others, by
// ProcessHooks: at exit stopAtExit() silences every completion still to run
// and joins the worker; mutex_ is held across fork(), and the child forgets
// the parent's worker.
HttpClient::HttpClient() { ProcessHooks::attach(*this); }

HttpClient::~HttpClient() = default;

HttpClient& HttpClient::shared() {
  static auto* client = new HttpClient();
  return *client;
}

void HttpClient::send(HttpRequest request, ResponseHandler completion) {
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
    auto failed = std::make_shared<ResponseHandler>(std::move(transfer->completion));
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
