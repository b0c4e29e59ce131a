#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/KeyringBackend.hpp"
#include "tavren/platform/SecureStore.hpp"

namespace tavren {
class LoggerManagerProvider;
}

namespace tavren::platform {

/// Keeps a keyring's entries in memory for the process. The first use loads
/// every entry with one call (bounded); afterwards reads are served from
/// memory. Saves and removals change memory at once and are queued to one
/// writer thread of the store, which makes them in order; the caller never
/// waits for the keyring. A write that fails leaves that keyring entry as it
/// was, memory keeps the value and later writes are still made; each failure
/// posts one error line naming the key. Changes other processes make are not
/// seen.
///
/// In a child made by fork() the entries stay readable and changes stay in
/// memory; nothing is written to the keyring from there.
class CachedSecureStore final : public SecureStore {
 public:
  /// The bound of the first load.
  static constexpr std::chrono::milliseconds kLoadBound{3000};
  /// The longest a single write may take.
  static constexpr std::chrono::milliseconds kWriteBound{3000};
  /// The longest close() lets queued writes run.
  static constexpr std::chrono::milliseconds kCloseBound{2000};

  CachedSecureStore(std::shared_ptr<KeyringBackend> backend, std::shared_ptr<LoggerManagerProvider> log);
  /// close(), then the writer is joined.
  ~CachedSecureStore() override;
  CachedSecureStore(const CachedSecureStore&) = delete;
  CachedSecureStore& operator=(const CachedSecureStore&) = delete;

  bool save(const std::string& key, const std::string& value) override;
  std::optional<std::string> read(const std::string& key) override;
  bool remove(const std::string& key) override;

  /// Waits until every queued write has been made (or has failed); false
  /// when some are still pending at `timeout`.
  bool flush(std::chrono::milliseconds timeout);

  /// Makes the writes still queued within kCloseBound, then stops the writer
  /// and joins it. Later changes stay in memory and are not written.
  void close();

 private:
  struct Write {
    std::string key;
    std::optional<std::string> value;  // none: remove
  };

  void load();
  void change(const std::string& key, std::optional<std::string> value);
  void runWriter();
  bool forkedChild() const;

  std::shared_ptr<KeyringBackend> backend_;
  std::shared_ptr<LoggerManagerProvider> log_;
  const pid_t owner_;

  // Held while loading; the load runs once.
  std::mutex loadMutex_;
  // Posts to the logger one at a time.
  std::mutex logMutex_;
  bool loaded_ = false;  // under mutex()

  KeyringBackend::Entries entries_;  // under mutex()
  std::deque<Write> queue_;          // under mutex()
  bool writing_ = false;             // under mutex()
  bool closed_ = false;              // under mutex()
  std::chrono::steady_clock::time_point closeDeadline_;  // under mutex()
  std::condition_variable changed_;  // with mutex()
  std::unique_ptr<std::thread> writer_;  // under mutex()
};

/// The default store of the library: the Secret Service, cached. Made on
/// first call; its queued writes are made at process exit (within a bound).
std::shared_ptr<CachedSecureStore> defaultSecureStore();

}  // namespace tavren::platform
