#pragma once

#include <atomic>
#include <memory>

#include <spdlog/common.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include "core/APIEnvironment.hpp"
#include "manager/LoggerManagerProvider.hpp"

namespace tavren {

/// Writes "function - Line: N - message" to the process-wide logger, only when
/// the library runs against development (decided at the first post). Every
/// contract shares the library's logger and its one console output.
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
  void postMessage(const std::string& message, const std::string& function, std::int64_t line,
                   spdlog::level::level_enum level);

  APIEnvironment* environment_;
  spdlog::logger* log_;
  // Asked of the environment at the first post, then kept: 0 not asked yet,
  // 1 false, 2 true.
  std::atomic<int> isDev_{0};
};

}  // namespace tavren
