#include "manager/LoggerManagerContract.hpp"

#include <string>

#include "platform/LogFacility.hpp"

namespace tavren {

LoggerManagerContract::LoggerManagerContract() : LoggerManagerContract(sharedAPIEnvironment()) {}

LoggerManagerContract::LoggerManagerContract(APIEnvironment& environment)
    : environment_(&environment), log_(&platform::logFacility()) {
  console();
}

const std::shared_ptr<spdlog::sinks::sink>& LoggerManagerContract::console() const {
  return platform::consoleOutput();
}

bool LoggerManagerContract::isDev() {
  int stored = isDev_.load(std::memory_order_acquire);
  if (stored == 0) {
    const int asked = environment_->isDev() ? 2 : 1;
    // The first answer stored wins; a racing post reads that one.
    if (isDev_.compare_exchange_strong(stored, asked, std::memory_order_acq_rel)) stored = asked;
  }
  return stored == 2;
}

void LoggerManagerContract::postDebug(const std::string& message, const std::string& function, std::int64_t line) {
  postMessage(message, function, line, spdlog::level::debug);
}

void LoggerManagerContract::postInfo(const std::string& message, const std::string& function, std::int64_t line) {
  postMessage(message, function, line, spdlog::level::info);
}

void LoggerManagerContract::postError(const std::string& message, const std::string& function, std::int64_t line) {
  postMessage(message, function, line, spdlog::level::err);
}

void LoggerManagerContract::postMessage(const std::string& message, const std::string& function, std::int64_t line,
                                        spdlog::level::level_enum level) {
  if (!isDev()) return;
  std::string text;
  text.reserve(function.size() + message.size() + 32);
  text.append(function).append(" - Line: ").append(std::to_string(line)).append(" - ").append(message);
  log_->log(spdlog::source_loc{__FILE__, __LINE__, static_cast<const char*>(__func__)}, level,
           spdlog::string_view_t(text.data(), text.size()));
}

}  // namespace tavren
