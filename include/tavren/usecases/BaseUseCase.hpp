#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "tavren/TavrenSDKExport.hpp"

namespace tavren {

class LoggerManagerProvider;
struct UseCaseAccess;

/// Base of the library's use cases.
class TAVREN_SDK_EXPORT BaseUseCase {
 public:
  virtual ~BaseUseCase();
  BaseUseCase(const BaseUseCase&) = delete;
  BaseUseCase& operator=(const BaseUseCase&) = delete;

 protected:
  BaseUseCase();

  /// Made on first read and kept.
  std::shared_ptr<LoggerManagerProvider> log();
  void setLog(std::shared_ptr<LoggerManagerProvider> log);

  /// Log with the tag "<class name>.<function>".
  void logDebug(const std::string& message, const std::string& function, std::int64_t line);
  void logInfo(const std::string& message, const std::string& function, std::int64_t line);
  void logError(const std::string& message, const std::string& function, std::int64_t line);

  /// The use case's own class name, used in log tags.
  virtual const char* className() const noexcept = 0;

 private:
  friend struct UseCaseAccess;
  std::mutex logMutex_;  // guards the first-use creation of log_
  std::shared_ptr<LoggerManagerProvider> log_;
};

}  // namespace tavren
