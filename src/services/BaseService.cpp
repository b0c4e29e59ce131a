#include "tavren/services/BaseService.hpp"

#include "manager/LoggerManagerContract.hpp"

namespace tavren {

BaseService::BaseService() = default;

BaseService::~BaseService() = default;

std::shared_ptr<LoggerManagerProvider> BaseService::log() {
  if (!log_) log_ = std::make_shared<LoggerManagerContract>();
  return log_;
}

}  // namespace tavren
