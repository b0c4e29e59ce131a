/*
 * Each service owns a LoggerSlot, and log() returns whatever that slot holds when called.
 */
#include "tavren/services/BaseService.hpp"

#include "manager/LoggerSlot.hpp"

namespace tavren {

BaseService::BaseService() : log_(std::make_unique<LoggerSlot>()) {}

BaseService::~BaseService() = default;

std::shared_ptr<LoggerManagerProvider> BaseService::log() { return log_->get(); }

}  // namespace tavren
