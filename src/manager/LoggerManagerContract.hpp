#pragma once

#include <memory>

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include "core/APIEnvironment.hpp"
#include "core/LoggerManagerProvider.hpp"
#include "platform/LogSink.hpp"

namespace tavren {

/// Writes "function - Line: N - message" to the process-wide logger, only when
/// the library runs against development (decided at the first post). Every
/// contract shares the library's logger and its one console output; its lines
/// go through a platform LogSink of its own, which asks its environment.
class LoggerManagerContract final : public LoggerManagerProvider {
 public:
  LoggerManagerContract();
  /// For tests: take isDev from another environment object.
  explicit LoggerManagerContract(APIEnvironment& environment);

  spdlog::logger& log() const { return *log_; }
  const std::shared_ptr<spdlog::sinks::sink>& console() const;
  bool isDev();

  void postDebug(const std::string& message, const std::string& function, std::int64_t line) override;
  void postInfo(const std::string& message, const std::string& function, std::int64_t line) override;
  void postError(const std::string& message, const std::string& function, std::int64_t line) override;

 private:
  spdlog::logger* log_;
  platform::LogSink sink_;
};

}  // namespace tavren
