#include "platform/ProcessHooks.hpp"

#include <curl/curl.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>

#include "platform/CachedSecureStore.hpp"
#include "platform/HttpClient.hpp"
#include "platform/LogFacility.hpp"

namespace tavren::platform {
namespace {

std::atomic<HttpClient*> theClient{nullptr};
std::atomic<CachedSecureStore*> theStore{nullptr};
// The client whose lock the forking thread took (the child's one thread is
// a copy of it).
thread_local HttpClient* forkingClient = nullptr;

}  // namespace

void ProcessHooks::install() {
  static const bool installed = [] {
    // The TLS library registers its own clean-up here. Exit handlers run in
    // the reverse order of registration, so ours, registered after it, have
    // ended the worker and freed its thread-local TLS state before then.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Made before the exit handler is registered, so the logger and its
    // console output are still there when the handler writes its lines.
    logFacility();
    std::atexit(atExit);
    pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);
    return true;
  }();
  static_cast<void>(installed);
}

void ProcessHooks::attach(HttpClient& client) {
  install();
  theClient.store(&client, std::memory_order_release);
}

void ProcessHooks::attach(CachedSecureStore& store) {
  install();
  theStore.store(&store, std::memory_order_release);
}

// First every completion still to run is silenced and the HTTP worker
// joined; then the keychain writes still queued get a last, bounded try and
// what was not made is logged.
void ProcessHooks::atExit() {
  if (HttpClient* client = theClient.load(std::memory_order_acquire)) client->stopAtExit();
  if (CachedSecureStore* store = theStore.load(std::memory_order_acquire)) store->close();
}

// Every lock a library thread may hold is held across fork(), so the child
// never inherits one taken by a thread it does not have.
void ProcessHooks::beforeFork() {
  forkingClient = theClient.load(std::memory_order_acquire);
  if (forkingClient != nullptr) forkingClient->mutex_.lock();
  CachedSecureStore::memoryMutex().lock();
}

void ProcessHooks::afterForkInParent() {
  CachedSecureStore::memoryMutex().unlock();
  if (forkingClient != nullptr) forkingClient->mutex_.unlock();
}

// The child forgets the parent's worker (its thread does not exist there),
// so its first request starts a worker of its own.
void ProcessHooks::afterForkInChild() {
  CachedSecureStore::memoryMutex().unlock();
  if (forkingClient != nullptr) forkingClient->dropWorkerInForkedChild();
}

}  // namespace tavren::platform
