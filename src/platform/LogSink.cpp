/*
 * Formats library lines and hands them to logFacility(), but only when the injected predicate says
 * development. The answer is cached in an atomic so the predicate is asked once.
 */
#include "platform/LogSink.hpp"

#include <utility>

#include "core/APIEnvironment.hpp"
#include "platform/LogFacility.hpp"

namespace tavren::platform {

LogSink::LogSink(std::function<bool()> isDev) : askIsDev_(std::move(isDev)) {}

bool LogSink::isDev() {
  int stored = isDev_.load(std::memory_order_acquire);
  // More than one thread may call askIsDev_ before any result is stored. A failed exchange loads
  // the stored winner into `stored`.
  if (stored == 0) {
    const int asked = askIsDev_() ? 2 : 1;
    // The first answer stored wins; a racing post reads that one.
    if (isDev_.compare_exchange_strong(stored, asked, std::memory_order_acq_rel)) stored = asked;
  }
  return stored == 2;
}

void LogSink::postDebug(const std::string& message, const std::string& function, std::int64_t line) {
  post(message, function, line, spdlog::level::debug);
}

void LogSink::postInfo(const std::string& message, const std::string& function, std::int64_t line) {
  post(message, function, line, spdlog::level::info);
}

void LogSink::postError(const std::string& message, const std::string& function, std::int64_t line) {
  post(message, function, line, spdlog::level::err);
}

void LogSink::post(const std::string& message, const std::string& function, std::int64_t line,
                   spdlog::level::level_enum level) {
  // Outside development a line is dropped before any formatting.
  if (!isDev()) return;
  std::string text;
  // The 32 extra bytes cover " - Line: " and " - " (12 bytes) plus up to 20 digits of the line
  // number.
  text.reserve(function.size() + message.size() + 32);
  text.append(function).append(" - Line: ").append(std::to_string(line)).append(" - ").append(message);
  // The sink's own position goes with the line; the console format does not print it.
  static constexpr spdlog::source_loc kHere{"platform/LogSink.cpp", 42, "LogSink::post"};
  logFacility().log(kHere, level, spdlog::string_view_t(text.data(), text.size()));
}

const std::shared_ptr<LogSink>& librarySink() {
  // Heap-allocated and leaked so references returned here stay valid through static destruction.
  static auto* sink =
      new std::shared_ptr<LogSink>(std::make_shared<LogSink>([] { return sharedAPIEnvironment().isDev(); }));
  return *sink;
}

}  // namespace tavren::platform
