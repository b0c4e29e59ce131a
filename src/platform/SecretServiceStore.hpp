#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/KeyringBackend.hpp"

namespace tavren::platform {

/// The Secret Service (freedesktop keyring) over libsecret, as the keyring of
/// a CachedSecureStore: one item per key in the default collection, under the
/// library's own schema. Each call talks to the service.
///
/// Every operation is bounded: when the session bus or the Secret Service
/// cannot be reached, or the default collection cannot be used, loads and
/// writes fail after at most their bound (plus a short grace). When the
/// service could not be reached or did not answer in time, operations fail
/// at once for kRetryAfter, so a run of saves does not wait the bound once
/// per save; other failures do not.
///
/// A save into a locked default collection fails without asking anyone to
/// unlock it. A removal skips locked items, so it counts as done only when a
/// search afterwards finds no item of the key, locked or not.
///
/// All objects share one lock: operations from several threads run one at a
/// time. Objects hold no state of their own; a fresh one sees the same items.
class SecretServiceStore final : public KeyringBackend {
 public:
  /// The bound of one operation made on its own.
  static constexpr std::chrono::milliseconds kOperationBound{3000};
  static constexpr std::chrono::milliseconds kRetryAfter{5000};

  /// The schema name under which items are stored; each item also carries
  /// the attribute "key".
  static constexpr const char* kSchemaName = "com.tavren.sdk.Credential";

  /// Every item of the schema, with one search.
  Loaded loadAll(std::chrono::milliseconds bound) override;
  KeyringFault write(const std::string& key, const std::optional<std::string>& value,
                     std::chrono::milliseconds bound) override;
};

}  // namespace tavren::platform
