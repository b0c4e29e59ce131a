#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/LoggerManagerProvider.hpp"
#include "platform/KeyringBackend.hpp"
#include "platform/KeyringLog.hpp"
#include "platform/KeyringWriteQueue.hpp"
#include "tavren/platform/SecureStore.hpp"

namespace tavren::platform {

/// Keeps a keyring's entries in memory for the process. The first use loads
/// every entry with one call (bounded); afterwards reads are served from
/// memory. Saves and removals change memory at once and are queued to one
/// writer thread of the store; the caller never waits for the keyring. Only
/// the last change of a key is kept in the queue.
///
/// A write the keyring did not carry out, whatever the cause (no bus, no
/// service, locked, refused, no answer), leaves that keyring entry as it was,
/// memory keeps the value, later writes are still made, and the write stays
/// queued: it is tried again after a delay that doubles from kRetryFirst up
/// to kRetryMost, until it is made or a later change of its key replaces it.
///
/// Errors are posted once per cause: a failure whose cause was already
/// posted is not posted again until the keyring works again (every queued
/// write made, or the entries loaded). At close, the writes still not made
/// are posted in one line naming each by key and operation: those tried
/// with the cause of their last failure, those never tried as such. Values
/// are never posted. Changes other processes make are not seen.
///
/// In a child made by fork() the entries stay readable and changes stay in
/// memory; nothing is written to the keyring from there.
///
/// The queue (KeyringWriteQueue) and the lines (KeyringLog) are plain parts;
/// this class adds the lock, the writer thread and the keyring calls.
class CachedSecureStore final : public SecureStore {
 public:
  /// The bound of the first load.
  static constexpr std::chrono::milliseconds kLoadBound{3000};
  /// The longest a single write may take.
  static constexpr std::chrono::milliseconds kWriteBound{3000};
  /// The longest close() lets queued writes run.
  static constexpr std::chrono::milliseconds kCloseBound{2000};
  /// The delay before a failed write is tried again, doubled after each
  /// failure up to kRetryMost.
  static constexpr std::chrono::milliseconds kRetryFirst = KeyringWriteQueue::kRetryFirst;
  static constexpr std::chrono::milliseconds kRetryMost = KeyringWriteQueue::kRetryMost;

  CachedSecureStore(std::shared_ptr<KeyringBackend> backend, std::shared_ptr<LoggerManagerProvider> log);
  /// close(), then the writer is joined.
  ~CachedSecureStore() override;
  CachedSecureStore(const CachedSecureStore&) = delete;
  CachedSecureStore& operator=(const CachedSecureStore&) = delete;

  bool save(const std::string& key, const std::string& value) override;
  std::optional<std::string> read(const std::string& key) override;
  bool remove(const std::string& key) override;

  /// Waits until every queued write has been tried at least once (made, or
  /// failed and waiting to be tried again); false when some are still
  /// untried at `timeout`.
  bool flush(std::chrono::milliseconds timeout);

  /// Waits until every queued write has been made; false when some are
  /// still queued at `timeout`.
  bool waitUntilWritten(std::chrono::milliseconds timeout);

  /// The keys whose last write attempt failed and that are to be tried
  /// again, sorted.
  std::vector<std::string> failedKeys() const;

  /// Tries each write still queued once more within kCloseBound, posts
  /// those not made, then stops the writer and joins it. Later changes stay
  /// in memory and are not written.
  void close();

 private:
  friend class ProcessHooks;

  // One lock for the memory side of every cached store; ProcessHooks holds
  // it across fork().
  static std::mutex& memoryMutex();

  void load();
  void change(const std::string& key, std::optional<std::string> value);
  void runWriter();
  // The next write to try (under the memory lock), waiting until one is
  // due; none when the writer is to end.
  std::optional<KeyringWriteQueue::Write> nextWrite(std::unique_lock<std::mutex>& lock);
  // Files a write's attempt (under the memory lock); the error line to post, if any.
  std::optional<KeyringLog::Line> settle(KeyringWriteQueue::Write write, KeyringFault fault);
  bool forkedChild() const;

  std::shared_ptr<KeyringBackend> backend_;
  const pid_t owner_;

  // Held while loading; the load runs once.
  std::mutex loadMutex_;

  // Guarded by the memory lock.
  bool loaded_ = false;
  KeyringBackend::Entries entries_;
  KeyringWriteQueue queue_;
  KeyringLog log_;        // its lines are built under the lock and posted after it
  bool posting_ = false;  // a write's line is being posted
  bool closed_ = false;
  std::chrono::steady_clock::time_point closeDeadline_;
  std::condition_variable changed_;  // waited on with the memory lock
  std::unique_ptr<std::thread> writer_;
};

/// The default store of the library: the Secret Service, cached. Made on
/// first call; its queued writes are made at process exit (within a bound).
std::shared_ptr<CachedSecureStore> defaultSecureStore();

}  // namespace tavren::platform
