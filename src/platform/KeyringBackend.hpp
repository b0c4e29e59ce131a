#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace tavren::platform {

/// Why the keyring did not do what was asked (none: it did).
enum class KeyringFault {
  none,
  noBus,      // no session bus, or one that does not answer
  noService,  // no Secret Service on the bus
  timedOut,   // the service did not answer within the bound
  locked,     // the collection holding the entries is locked
  failed,     // the service refused, or the call failed otherwise
};

/// The cause as it reads in a log line.
constexpr const char* describe(KeyringFault fault) {
  switch (fault) {
    case KeyringFault::none:
      return "no fault";
    case KeyringFault::noBus:
      return "no session bus could be reached";
    case KeyringFault::noService:
      return "no Secret Service on the session bus";
    case KeyringFault::timedOut:
      return "the Secret Service did not answer in time";
    case KeyringFault::locked:
      return "the keychain is locked";
    case KeyringFault::failed:
      return "the Secret Service call failed";
  }
  return "unknown fault";
}

/// No bus or no service: the keyring cannot be reached at all.
constexpr bool unreachable(KeyringFault fault) {
  return fault == KeyringFault::noBus || fault == KeyringFault::noService;
}

/// The persistent side of a cached store: every entry read at once, and
/// single writes, each within a given bound.
class KeyringBackend {
 public:
  using Entries = std::map<std::string, std::string>;

  struct Loaded {
    Entries entries;  // empty unless fault is none
    KeyringFault fault = KeyringFault::none;
  };

  virtual ~KeyringBackend() = default;
  /// Every entry, or the fault that kept them from being read.
  virtual Loaded loadAll(std::chrono::milliseconds bound) = 0;
  /// Saves `value` under `key`, or removes the entry when there is no value.
  /// A removal is done only when no entry of `key` is left, locked or not.
  virtual KeyringFault write(const std::string& key, const std::optional<std::string>& value,
                             std::chrono::milliseconds bound) = 0;
};

}  // namespace tavren::platform
