#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/LoggerManagerProvider.hpp"
#include "platform/KeyringBackend.hpp"
#include "platform/KeyringWriteQueue.hpp"

namespace tavren::platform {

/// The error lines of a cached keyring store, all built here. A failure is
/// posted once per cause until the keyring works again; values are never
/// posted. The lines are built under the store's lock and posted after it
/// is let go, one at a time.
class KeyringLog {
 public:
  struct Line {
    std::string text;
    const char* function;
    std::int64_t line;
  };

  explicit KeyringLog(std::shared_ptr<LoggerManagerProvider> log);

  // Under the store's lock.
  std::optional<Line> loadFailed(KeyringFault fault);
  std::optional<Line> writeFailed(const KeyringWriteQueue::Write& write, KeyringFault fault);
  /// The line naming each write not made at close, if any, by key and
  /// operation: those tried grouped by the cause of their last failure (in
  /// KeyringFault's order), then those never tried; within a group the
  /// credential keys in CredentialKeys' order, then any other key by name.
  static std::optional<Line> unmade(const KeyringWriteQueue& queue);
  /// The keyring worked: every cause may be posted again.
  void worked() { posted_.clear(); }

  // Outside the store's lock.
  void post(const std::optional<Line>& line);

 private:
  // The text for a failure of `fault`, unless one was posted since the
  // keyring last worked.
  std::optional<std::string> cause(KeyringFault fault, const std::string& what);

  std::shared_ptr<LoggerManagerProvider> log_;
  std::mutex postMutex_;
  std::set<KeyringFault> posted_;  // causes posted since the keyring last worked
};

}  // namespace tavren::platform
