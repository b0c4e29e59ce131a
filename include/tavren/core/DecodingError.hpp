#pragma once

#include <stdexcept>
#include <string>

#include "tavren/TavrenSDKExport.hpp"

namespace tavren {

/// Thrown when JSON cannot be decoded into a record. `keyPath()` names the
/// member that failed ("" for the top level, "player.email_verified" inside a
/// nested record).
class TAVREN_SDK_EXPORT DecodingError : public std::runtime_error {
 public:
  DecodingError(std::string keyPath, const std::string& reason)
      : std::runtime_error(keyPath.empty() ? reason : keyPath + ": " + reason), keyPath_(std::move(keyPath)) {}

  const std::string& keyPath() const noexcept { return keyPath_; }

 private:
  std::string keyPath_;
};

}  // namespace tavren
