#pragma once

#include <cstdint>
#include <string>

namespace tavren {

/// Where the library's diagnostic lines go: message, function text, line.
class LoggerManagerProvider {
 public:
  virtual ~LoggerManagerProvider() = default;
  virtual void postDebug(const std::string& message, const std::string& function, std::int64_t line) = 0;
  virtual void postInfo(const std::string& message, const std::string& function, std::int64_t line) = 0;
  virtual void postError(const std::string& message, const std::string& function, std::int64_t line) = 0;
};

}  // namespace tavren
