#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tavren/TavrenSDKExport.hpp"

namespace tavren::platform {

/// A store of secret texts by key. Each operation reports success or failure.
class TAVREN_SDK_EXPORT SecureStore {
 public:
  virtual ~SecureStore() = default;
  /// Saves `value` under `key`, replacing any earlier value.
  virtual bool save(const std::string& key, const std::string& value) = 0;
  /// The value under `key`; nothing when there is none or the read failed.
  virtual std::optional<std::string> read(const std::string& key) = 0;
  /// Removes the entry; removing a missing entry succeeds.
  virtual bool remove(const std::string& key) = 0;
};

/// A store that keeps its entries in memory, for tests and demos.
class TAVREN_SDK_EXPORT MemorySecureStore final : public SecureStore {
 public:
  bool save(const std::string& key, const std::string& value) override;
  std::optional<std::string> read(const std::string& key) override;
  bool remove(const std::string& key) override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> entries_;
};

/// The store the library uses. Unless another was installed, the first call
/// makes the Secret Service (libsecret) store, whose entries the process
/// keeps in memory and writes back on a thread of its own.
TAVREN_SDK_EXPORT std::shared_ptr<SecureStore> sharedSecureStore();

/// Replaces the store the library uses. Meant to be called once, before the
/// library is first used.
TAVREN_SDK_EXPORT void installSecureStore(std::shared_ptr<SecureStore> store);

}  // namespace tavren::platform
