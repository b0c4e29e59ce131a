#pragma once
// The Secret Service read and written directly, with no cache: a SecureStore
// over the library's keyring backend, for tests that look at (or change)
// what the keyring itself holds.

#include <optional>
#include <string>

#include "platform/SecretServiceStore.hpp"
#include "tavren/platform/SecureStore.hpp"

namespace tavren::test {

class DirectKeyring final : public platform::SecureStore {
 public:
  static constexpr auto kBound = platform::SecretServiceStore::kOperationBound;

  bool save(const std::string& key, const std::string& value) override {
    return keyring_.write(key, value, kBound) == platform::KeyringFault::none;
  }
  // Nothing when the entries cannot be read.
  std::optional<std::string> read(const std::string& key) override {
    auto loaded = keyring_.loadAll(kBound);
    auto it = loaded.entries.find(key);
    if (it == loaded.entries.end()) return std::nullopt;
    return std::move(it->second);
  }
  bool remove(const std::string& key) override {
    return keyring_.write(key, std::nullopt, kBound) == platform::KeyringFault::none;
  }

 private:
  platform::SecretServiceStore keyring_;
};

}  // namespace tavren::test
