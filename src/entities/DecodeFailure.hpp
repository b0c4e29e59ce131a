#pragma once

#include <string>
#include <string_view>

namespace tavren {

/// Where and why a record failed to decode, filled without throwing.
struct DecodeFailure {
  std::string keyPath;  ///< "" for the top level, "player.email_verified" when nested
  std::string reason;

  /// Puts `key` in front of the path, for a failure found one level down.
  void prependKey(std::string_view key) {
    keyPath = keyPath.empty() ? std::string(key) : std::string(key) + "." + keyPath;
  }
};

}  // namespace tavren
