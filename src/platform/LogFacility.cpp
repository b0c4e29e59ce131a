#include "platform/LogFacility.hpp"

#include <algorithm>
#include <mutex>
#include <string_view>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace tavren::platform {
namespace {

class LevelWordFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view word;
    switch (msg.level) {
      case spdlog::level::trace: word = "TRACE"; break;
      case spdlog::level::debug: word = "DEBUG"; break;
      case spdlog::level::info: word = "INFO"; break;
      case spdlog::level::warn: word = "WARNING"; break;
      case spdlog::level::err: word = "ERROR"; break;
      case spdlog::level::critical: word = "CRITICAL"; break;
      default: word = "OFF"; break;
    }
    dest.append(word.data(), word.data() + word.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelWordFlag>(); }
};

std::mutex& outputsMutex() {
  static auto* m = new std::mutex();
  return *m;
}

}  // namespace

spdlog::logger& logFacility() {
  static auto* logger = [] {
    auto existing = spdlog::get("tavren");
    if (!existing) {
      existing = std::make_shared<spdlog::logger>("tavren");
      existing->set_level(spdlog::level::trace);
      existing->flush_on(spdlog::level::trace);
      spdlog::register_logger(existing);
    }
    return new std::shared_ptr<spdlog::logger>(existing);
  }();
  return **logger;
}

std::shared_ptr<spdlog::sinks::sink> makeConsoleOutput() {
  auto output = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  auto formatter = std::make_unique<spdlog::pattern_formatter>();
  formatter->add_flag<LevelWordFlag>('*').set_pattern("%H:%M:%S %* - %v");
  output->set_formatter(std::move(formatter));
  return output;
}

void registerOutput(const std::shared_ptr<spdlog::sinks::sink>& output) {
  std::lock_guard lock(outputsMutex());
  auto& sinks = logFacility().sinks();
  if (std::find(sinks.begin(), sinks.end(), output) == sinks.end()) sinks.push_back(output);
}

}  // namespace tavren::platform
