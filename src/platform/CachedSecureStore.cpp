/*
 * Serves reads from an in-memory map loaded once from the backend. Each save or removal updates
 * the map, queues the change and wakes a writer thread started on the first queued change. The
 * writer takes due writes, calls the backend without the lock, files each outcome through settle()
 * and posts any line outside the lock. close() makes one final bounded pass, joins the writer and
 * posts what stayed unmade. One process-wide mutex guards all of this, and only the constructing
 * process writes.
 */
#include "platform/CachedSecureStore.hpp"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/LogSink.hpp"
#include "platform/ProcessHooks.hpp"
#include "platform/SecretServiceStore.hpp"

namespace tavren::platform {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::mutex& CachedSecureStore::memoryMutex() {
  // It is never freed, so the lock outlives static destruction.
  static auto* mutex = new std::mutex();
  return *mutex;
}

CachedSecureStore::CachedSecureStore(std::shared_ptr<KeyringBackend> backend,
                                     std::shared_ptr<LoggerManagerProvider> log)
    : backend_(std::move(backend)), owner_(getpid()), log_(std::move(log)) {
  ProcessHooks::install();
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
  // A thread that waited here while another loaded sees loaded_ below and returns without a second
  // backend call.
  std::lock_guard loading(loadMutex_);
  {
    std::lock_guard lock(memoryMutex());
    if (loaded_) return;
  }
  // The memory lock is free during this bounded call, so flush() and failedKeys() are not blocked
  // by it.
  auto loaded = backend_->loadAll(kLoadBound);
  std::optional<KeyringLog::Line> line;
  {
    std::lock_guard lock(memoryMutex());
    if (loaded.fault == KeyringFault::none) {
      entries_ = std::move(loaded.entries);
      log_.worked();
    } else {
      // loaded_ is still set below, so after a failed load the store runs on an empty map and
      // never loads again.
      line = log_.loadFailed(loaded.fault);
    }
    loaded_ = true;
  }
  log_.post(line);
}

void CachedSecureStore::change(const std::string& key, std::optional<std::string> value) {
  load();
  std::lock_guard lock(memoryMutex());
  if (value) {
    entries_[key] = *value;
  } else {
    entries_.erase(key);
  }
  // Memory changes even after close or in a forked child; only the keyring write is skipped.
  if (closed_ || forkedChild()) return;
  queue_.push(key, std::move(value), Clock::now());
  if (!writer_) writer_ = std::make_unique<std::thread>([this] { runWriter(); });
  changed_.notify_all();
}

std::optional<KeyringLog::Line> CachedSecureStore::settle(KeyringWriteQueue::Write write, KeyringFault fault) {
  if (fault == KeyringFault::none) {
    if (queue_.done()) log_.worked();
    return std::nullopt;
  }
  std::optional<KeyringLog::Line> line;
  if (!closed_) line = log_.writeFailed(write, fault);
  queue_.failed(std::move(write), fault, Clock::now());
  return line;
}

std::optional<KeyringWriteQueue::Write> CachedSecureStore::nextWrite(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (closed_) {
      // At close each queued write gets one more attempt, in order, until the deadline.
      if (Clock::now() >= closeDeadline_) return std::nullopt;
      return queue_.takeAtClose();
    }
    if (auto write = queue_.take(Clock::now())) return write;
    if (const auto due = queue_.nextDue()) {
      changed_.wait_until(lock, *due);
    } else {
      changed_.wait(lock);
    }
  }
}

void CachedSecureStore::runWriter() {
  std::unique_lock lock(memoryMutex());
  while (auto write = nextWrite(lock)) {
    // Rounded up, so an attempt that takes its whole bound ends at the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(closeDeadline_ - Clock::now());
    const auto bound = closed_ ? std::clamp(left, std::chrono::milliseconds(1), kWriteBound) : kWriteBound;
    lock.unlock();
    const KeyringFault fault = backend_->write(write->key, write->value, bound);
    lock.lock();
    const auto line = settle(std::move(*write), fault);
    if (line) {
      // Still busy until posted, so whoever waits for the writer sees the line.
      posting_ = true;
      lock.unlock();
      log_.post(line);
      lock.lock();
      posting_ = false;
    }
    changed_.notify_all();
  }
  changed_.notify_all();
}

bool CachedSecureStore::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(memoryMutex());
  // A forked child never queues writes, so there is nothing to wait for.
  if (forkedChild()) return true;
  return changed_.wait_for(lock, timeout, [this] { return !posting_ && queue_.allTried(); });
}

bool CachedSecureStore::waitUntilWritten(std::chrono::milliseconds timeout) {
  std::unique_lock lock(memoryMutex());
  if (forkedChild()) return true;
  return changed_.wait_for(lock, timeout, [this] { return !posting_ && queue_.empty(); });
}

std::vector<std::string> CachedSecureStore::failedKeys() const {
  std::lock_guard lock(memoryMutex());
  return queue_.failedKeys();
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
  std::optional<KeyringLog::Line> line;
  {
    std::lock_guard lock(memoryMutex());
    // The line is built from what is still queued before the queue is cleared.
    line = KeyringLog::unmade(queue_);
    queue_.clear();
  }
  log_.post(line);
}

std::shared_ptr<CachedSecureStore> defaultSecureStore() {
  // The heap-held shared_ptr is never destroyed, so the store outlives static destruction.
  static std::shared_ptr<CachedSecureStore>* store = [] {
    auto* made = new std::shared_ptr<CachedSecureStore>(
        std::make_shared<CachedSecureStore>(std::make_shared<SecretServiceStore>(), librarySink()));
    ProcessHooks::attach(**made);
    return made;
  }();
  return *store;
}

}  // namespace tavren::platform
