#include "platform/CachedSecureStore.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "manager/LoggerManagerContract.hpp"
#include "platform/SecretServiceStore.hpp"

namespace tavren::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kWriteFunction = "CachedSecureStore.write(key:)";
constexpr const char* kLoadFunction = "CachedSecureStore.load()";

// One lock for the memory side of every cached store. It is held across
// fork(), so a child never inherits it taken by a thread it does not have.
std::mutex& memoryMutex() {
  static auto* mutex = [] {
    auto* m = new std::mutex();
    pthread_atfork([] { memoryMutex().lock(); }, [] { memoryMutex().unlock(); }, [] { memoryMutex().unlock(); });
    return m;
  }();
  return *mutex;
}

}  // namespace

CachedSecureStore::CachedSecureStore(std::shared_ptr<KeyringBackend> backend,
                                     std::shared_ptr<LoggerManagerProvider> log)
    : backend_(std::move(backend)), log_(std::move(log)), owner_(getpid()) {
  memoryMutex();
}

CachedSecureStore::~CachedSecureStore() { close(); }

bool CachedSecureStore::forkedChild() const { return getpid() != owner_; }

bool CachedSecureStore::save(const std::string& key, const std::string& value) {
  change(key, value);
  return true;
}

std::optional<std::string> CachedSecureStore::read(const std::string& key) {
  load();
  std::lock_guard lock(memoryMutex());
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

bool CachedSecureStore::remove(const std::string& key) {
  change(key, std::nullopt);
  return true;
}

void CachedSecureStore::load() {
  {
    std::lock_guard lock(memoryMutex());
    if (loaded_) return;
    // A forked child must not talk to the keyring: it starts empty.
    if (forkedChild()) {
      loaded_ = true;
      return;
    }
  }
  std::lock_guard loading(loadMutex_);
  {
    std::lock_guard lock(memoryMutex());
    if (loaded_) return;
  }
  auto entries = backend_->loadAll(kLoadBound);
  if (!entries) {
    std::lock_guard posting(logMutex_);
    log_->postError("Could not read the keychain entries", kLoadFunction, __LINE__);
  }
  std::lock_guard lock(memoryMutex());
  if (entries) entries_ = std::move(*entries);
  loaded_ = true;
}

void CachedSecureStore::change(const std::string& key, std::optional<std::string> value) {
  load();
  std::lock_guard lock(memoryMutex());
  if (value) {
    entries_[key] = *value;
  } else {
    entries_.erase(key);
  }
  if (closed_ || forkedChild()) return;
  queue_.push_back({key, std::move(value)});
  if (!writer_) writer_ = std::make_unique<std::thread>([this] { runWriter(); });
  changed_.notify_all();
}

void CachedSecureStore::runWriter() {
  std::unique_lock lock(memoryMutex());
  for (;;) {
    changed_.wait(lock, [this] { return !queue_.empty() || closed_; });
    const auto now = Clock::now();
    if (queue_.empty() || (closed_ && now >= closeDeadline_)) {
      queue_.clear();
      changed_.notify_all();
      return;
    }
    Write next = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    const auto bound = closed_ ? std::min(kWriteBound, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                           closeDeadline_ - now))
                               : kWriteBound;
    lock.unlock();
    if (!backend_->write(next.key, next.value, bound)) {
      std::lock_guard posting(logMutex_);
      log_->postError(std::string("Could not ") + (next.value ? "save" : "remove") + " the keychain entry \"" +
                          next.key + "\"",
                      kWriteFunction, __LINE__);
    }
    lock.lock();
    writing_ = false;
    changed_.notify_all();
  }
}

bool CachedSecureStore::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(memoryMutex());
  if (forkedChild()) return true;
  return changed_.wait_for(lock, timeout, [this] { return queue_.empty() && !writing_; });
}

void CachedSecureStore::close() {
  std::unique_ptr<std::thread> writer;
  {
    std::lock_guard lock(memoryMutex());
    if (!closed_) {
      closed_ = true;
      closeDeadline_ = Clock::now() + kCloseBound;
    }
    writer = std::move(writer_);
    changed_.notify_all();
  }
  if (!writer) return;
  if (forkedChild()) {
    // The thread was the parent's; there is nothing here to join.
    static_cast<void>(writer.release());
    return;
  }
  writer->join();
}

std::shared_ptr<CachedSecureStore> defaultSecureStore() {
  static std::shared_ptr<CachedSecureStore>* store = [] {
    // The logger (and its console output) is made before the exit handler is
    // registered, so it is still there when the handler runs.
    auto log = std::make_shared<LoggerManagerContract>();
    auto* made = new std::shared_ptr<CachedSecureStore>(
        std::make_shared<CachedSecureStore>(std::make_shared<SecretServiceStore>(), std::move(log)));
    return made;
  }();
  static const bool exitHandler = [] {
    std::atexit([] { (*store)->close(); });
    return true;
  }();
  static_cast<void>(exitHandler);
  return *store;
}

}  // namespace tavren::platform
