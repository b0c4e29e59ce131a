/*
 * Gives every use case a replaceable logger slot and three logging calls. Each call passes the
 * message, a tag of the form "<className()>.<function>" and a source line to the logger's matching
 * post method.
 */
#include "tavren/usecases/BaseUseCase.hpp"

#include <utility>

#include "manager/LoggerSlot.hpp"

namespace tavren {
namespace {

// "<class name>.<function>"
std::string tag(const char* className, const std::string& function) {
  std::string text(className);
  text.append(".").append(function);
  return text;
}

}  // namespace

BaseUseCase::BaseUseCase() : log_(std::make_unique<LoggerSlot>()) {}

BaseUseCase::~BaseUseCase() = default;

std::shared_ptr<LoggerManagerProvider> BaseUseCase::log() { return log_->get(); }

void BaseUseCase::setLog(std::shared_ptr<LoggerManagerProvider> log) { log_->set(std::move(log)); }

void BaseUseCase::logDebug(const std::string& message, const std::string& function, std::int64_t line) {
  // log() is fetched on every call, so a logger set through setLog applies to all later messages.
  log()->postDebug(message, tag(className(), function), line);
}

void BaseUseCase::logInfo(const std::string& message, const std::string& function, std::int64_t line) {
  log()->postInfo(message, tag(className(), function), line);
}

void BaseUseCase::logError(const std::string& message, const std::string& function, std::int64_t line) {
  log()->postError(message, tag(className(), function), line);
}

}  // namespace tavren
