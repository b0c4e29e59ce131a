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
constexpr const char* kCloseFunction = "CachedSecureStore.close()";

// One lock for the memory side of every cached store. It is held across
// fork(), so a child never inherits it taken by a thread it does not have.
// (The library's exit and fork handlers are listed together in HttpClient.cpp.)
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
  auto loaded = backend_->loadAll(kLoadBound);
  std::optional<std::string> line;
  {
    std::lock_guard lock(memoryMutex());
    if (loaded.fault == KeyringFault::none) {
      entries_ = std::move(loaded.entries);
      posted_.clear();
    } else {
      line = causeLine(loaded.fault, "Could not read the keychain entries");
    }
    loaded_ = true;
  }
  post(line, kLoadFunction, __LINE__);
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
  // The keyring needs only the last change of a key.
  std::erase_if(queue_, [&](const Write& queued) { return queued.key == key; });
  queue_.push_back({.key = key, .value = std::move(value), .due = Clock::now()});
  if (!writer_) writer_ = std::make_unique<std::thread>([this] { runWriter(); });
  changed_.notify_all();
}

std::optional<std::string> CachedSecureStore::causeLine(KeyringFault fault, const std::string& what) {
  if (!posted_.insert(fault).second) return std::nullopt;
  return what + " (" + describe(fault) + ")";
}

void CachedSecureStore::post(const std::optional<std::string>& line, const char* function, int codeLine) {
  if (!line) return;
  std::lock_guard posting(logMutex_);
  log_->postError(*line, function, codeLine);
}

std::optional<std::string> CachedSecureStore::settle(Write write, KeyringFault fault) {
  const auto failing = [](const Write& queued) { return queued.failures > 0; };
  if (fault == KeyringFault::none) {
    if (std::none_of(queue_.begin(), queue_.end(), failing)) posted_.clear();
    return std::nullopt;
  }
  const bool replaced =
      std::any_of(queue_.begin(), queue_.end(), [&](const Write& queued) { return queued.key == write.key; });
  std::optional<std::string> line;
  if (!closed_) {
    line = causeLine(fault, std::string("Could not ") + (write.value ? "save" : "remove") +
                                " the keychain entry \"" + write.key + "\"");
  }
  // A write that was never made while the keyring could not be reached at
  // all is not kept once that cause is posted; one already refused before
  // stays.
  if (replaced || (unreachable(fault) && write.failures == 0 && posted_.contains(fault))) return line;
  ++write.failures;
  write.lastFault = fault;
  const auto delay = kRetryFirst * (1 << std::min(write.failures - 1, 16));
  write.due = Clock::now() + std::min<std::chrono::milliseconds>(delay, kRetryMost);
  queue_.push_back(std::move(write));
  return line;
}

void CachedSecureStore::runWriter() {
  std::unique_lock lock(memoryMutex());
  for (;;) {
    auto next = queue_.end();
    if (closed_) {
      // At close each queued write gets one more attempt, in order, until the deadline.
      next = std::find_if(queue_.begin(), queue_.end(), [](const Write& queued) { return !queued.triedAtClose; });
      if (next == queue_.end() || Clock::now() >= closeDeadline_) break;
    } else {
      const auto now = Clock::now();
      auto wakeAt = Clock::time_point::max();
      for (auto it = queue_.begin(); it != queue_.end() && next == queue_.end(); ++it) {
        if (it->due <= now) next = it;
        wakeAt = std::min(wakeAt, it->due);
      }
      if (next == queue_.end()) {
        if (wakeAt == Clock::time_point::max()) {
          changed_.wait(lock);
        } else {
          changed_.wait_until(lock, wakeAt);
        }
        continue;
      }
    }
    Write write = std::move(*next);
    queue_.erase(next);
    write.triedAtClose = closed_;
    writing_ = true;
    if (write.failures > 0) retrying_ = write.key;
    // Rounded up, so an attempt that takes its whole bound ends at the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(closeDeadline_ - Clock::now());
    const auto bound = closed_ ? std::clamp(left, std::chrono::milliseconds(1), kWriteBound) : kWriteBound;
    lock.unlock();
    const KeyringFault fault = backend_->write(write.key, write.value, bound);
    lock.lock();
    const auto line = settle(std::move(write), fault);
    if (line) {
      // Still writing until posted, so whoever waits for the writer sees the line.
      lock.unlock();
      post(line, kWriteFunction, __LINE__);
      lock.lock();
    }
    writing_ = false;
    retrying_.reset();
    changed_.notify_all();
  }
  changed_.notify_all();
}

std::optional<std::string> CachedSecureStore::unmadeLine() const {
  if (queue_.empty()) return std::nullopt;
  // Failed writes grouped by their cause, in the order the causes first appear.
  std::vector<std::pair<KeyringFault, std::string>> groups;
  std::size_t untried = 0;
  for (const auto& write : queue_) {
    if (write.failures == 0) {
      ++untried;
      continue;
    }
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == write.lastFault; });
    if (group == groups.end()) group = groups.insert(groups.end(), {write.lastFault, ""});
    group->second += std::string(group->second.empty() ? "" : ", ") + (write.value ? "save" : "remove") + " \"" +
                     write.key + "\"";
  }
  std::string line = "Could not make " + std::to_string(queue_.size()) + " keychain change" +
                     (queue_.size() == 1 ? "" : "s") + " before exit: ";
  const char* separator = "";
  for (const auto& [fault, writes] : groups) {
    line += separator + writes + " (" + describe(fault) + ")";
    separator = "; ";
  }
  if (untried > 0) line += separator + std::to_string(untried) + (groups.empty() ? "" : " more") + " not tried in time";
  return line;
}

bool CachedSecureStore::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(memoryMutex());
  if (forkedChild()) return true;
  return changed_.wait_for(lock, timeout, [this] {
    return !writing_ && std::all_of(queue_.begin(), queue_.end(), [](const Write& w) { return w.failures > 0; });
  });
}

bool CachedSecureStore::waitUntilWritten(std::chrono::milliseconds timeout) {
  std::unique_lock lock(memoryMutex());
  if (forkedChild()) return true;
  return changed_.wait_for(lock, timeout, [this] { return !writing_ && queue_.empty(); });
}

std::vector<std::string> CachedSecureStore::failedKeys() const {
  std::lock_guard lock(memoryMutex());
  std::vector<std::string> keys;
  for (const auto& write : queue_) {
    if (write.failures > 0) keys.push_back(write.key);
  }
  if (retrying_ && std::find(keys.begin(), keys.end(), *retrying_) == keys.end()) keys.push_back(*retrying_);
  std::sort(keys.begin(), keys.end());
  return keys;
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
  std::optional<std::string> line;
  {
    std::lock_guard lock(memoryMutex());
    line = unmadeLine();
    queue_.clear();
  }
  post(line, kCloseFunction, __LINE__);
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
