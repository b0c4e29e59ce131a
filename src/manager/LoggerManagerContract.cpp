/*
 * Wires each contract to the shared logger and the console output, and forwards every post to its
 * own LogSink, which asks the given environment whether it is development.
 */
#include "manager/LoggerManagerContract.hpp"

#include "platform/LogFacility.hpp"

namespace tavren {

// The default contract reads the process-wide API environment.
LoggerManagerContract::LoggerManagerContract() : LoggerManagerContract(sharedAPIEnvironment()) {}

LoggerManagerContract::LoggerManagerContract(APIEnvironment& environment)
    : log_(&platform::logFacility()), sink_([&environment] { return environment.isDev(); }) {
  // Touches the shared console output up front; the returned reference is not kept.
  console();
}

const std::shared_ptr<spdlog::sinks::sink>& LoggerManagerContract::console() const { return platform::consoleOutput(); }

bool LoggerManagerContract::isDev() { return sink_.isDev(); }

void LoggerManagerContract::postDebug(const std::string& message, const std::string& function, std::int64_t line) {
  sink_.postDebug(message, function, line);
}

void LoggerManagerContract::postInfo(const std::string& message, const std::string& function, std::int64_t line) {
  sink_.postInfo(message, function, line);
}

void LoggerManagerContract::postError(const std::string& message, const std::string& function, std::int64_t line) {
  sink_.postError(message, function, line);
}

}  // namespace tavren
