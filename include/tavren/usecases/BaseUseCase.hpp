#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tavren/TavrenSDKExport.hpp"

namespace tavren {

class LoggerManagerProvider;
class LoggerSlot;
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

  /// Log with the tag "<class name>.<function>". The function texts and line
  /// numbers the use cases pass (GameUseCase logs "getGameList()" at 64) are
  /// the system's own output texts, not places in these sources: hosts and
  /// tests match them, so they are kept as they are when the code moves.
  void logDebug(const std::string& message, const std::string& function, std::int64_t line);
  void logInfo(const std::string& message, const std::string& function, std::int64_t line);
  void logError(const std::string& message, const std::string& function, std::int64_t line);

  /// The use case's own class name, used in log tags.
  virtual const char* className() const noexcept = 0;

 private:
  friend struct UseCaseAccess;
  std::unique_ptr<LoggerSlot> log_;
};

}  // namespace tavren
