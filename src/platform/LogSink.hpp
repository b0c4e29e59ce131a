#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <spdlog/common.h>

#include "core/LoggerManagerProvider.hpp"

namespace tavren::platform {

/// Writes "function - Line: N - message" to the library's logger
/// (logFacility()), only when the library runs against development: `isDev`
/// is asked at the first post and its answer kept. Every line of the library
/// goes through a sink: the platform's own through librarySink(), the
/// manager's LoggerManagerContract through one of its own.
class LogSink final : public LoggerManagerProvider {
 public:
  explicit LogSink(std::function<bool()> isDev);

  /// The decision, asked at the first call and then kept.
  bool isDev();

  void postDebug(const std::string& message, const std::string& function, std::int64_t line) override;
  void postInfo(const std::string& message, const std::string& function, std::int64_t line) override;
  void postError(const std::string& message, const std::string& function, std::int64_t line) override;

 private:
  void post(const std::string& message, const std::string& function, std::int64_t line,
            spdlog::level::level_enum level);

  std::function<bool()> askIsDev_;
  // 0 not asked yet, 1 false, 2 true.
  std::atomic<int> isDev_{0};
};

/// The sink of the platform's own lines, asking the process's
/// APIEnvironment. Made on first use, never destroyed.
const std::shared_ptr<LogSink>& librarySink();

}  // namespace tavren::platform
