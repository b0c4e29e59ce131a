#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace tavren::platform {

/// The persistent side of a cached store: every entry read at once, and
/// single writes, each within a given bound.
class KeyringBackend {
 public:
  using Entries = std::map<std::string, std::string>;

  virtual ~KeyringBackend() = default;
  /// Every entry; nothing when they could not be read.
  virtual std::optional<Entries> loadAll(std::chrono::milliseconds bound) = 0;
  /// Saves `value` under `key`, or removes the entry when there is no value.
  virtual bool write(const std::string& key, const std::optional<std::string>& value,
                     std::chrono::milliseconds bound) = 0;
};

}  // namespace tavren::platform
