#pragma once

#include <memory>

#include "tavren/TavrenSDKExport.hpp"

namespace tavren {

class LoggerManagerProvider;
class LoggerSlot;

/// Base of the library's backend services.
class TAVREN_SDK_EXPORT BaseService {
 public:
  virtual ~BaseService();
  BaseService(const BaseService&) = delete;
  BaseService& operator=(const BaseService&) = delete;

 protected:
  BaseService();
  /// Made on first read.
  std::shared_ptr<LoggerManagerProvider> log();

 private:
  std::unique_ptr<LoggerSlot> log_;
};

}  // namespace tavren
