/*
 * Builds the library's single spdlog logger and its stdout sink on first use. A custom '*' pattern
 * flag writes the level as a full word.
 */
#include "platform/LogFacility.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace tavren::platform {
namespace {

class LevelWordFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    // spdlog's levels in order, trace to off.
    static constexpr std::array<std::string_view, 7> kWords = {"TRACE", "DEBUG",    "INFO", "WARNING",
                                                               "ERROR", "CRITICAL", "OFF"};
    // A level past the table, such as spdlog's n_levels, prints as "OFF".
    const auto level = static_cast<std::size_t>(msg.level);
    const std::string_view word = level < kWords.size() ? kWords[level] : kWords.back();
    dest.append(word.data(), word.data() + word.size());
  }
  // The flag keeps no state, so a clone is a fresh instance.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelWordFlag>(); }
};

std::shared_ptr<spdlog::sinks::sink> makeConsoleOutput() {
  auto output = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  auto formatter = std::make_unique<spdlog::pattern_formatter>();
  // Gives lines such as "09:15:02 WARNING - text".
  formatter->add_flag<LevelWordFlag>('*').set_pattern("%H:%M:%S %* - %v");
  output->set_formatter(std::move(formatter));
  return output;
}

struct Facility {
  std::shared_ptr<spdlog::sinks::sink> console;
  spdlog::logger logger;
};

Facility& facility() {
  // Made once, complete before first use; never destroyed. Not registered
  // with spdlog, so nothing a host does there reaches it.
  static auto* made = [] {
    auto console = makeConsoleOutput();
    auto* f = new Facility{console, spdlog::logger("tavren", console)};
    // A trace level passes every message, and flushing on trace flushes after each line.
    f->logger.set_level(spdlog::level::trace);
    f->logger.flush_on(spdlog::level::trace);
    return f;
  }();
  return *made;
}

}  // namespace

spdlog::logger& logFacility() { return facility().logger; }

const std::shared_ptr<spdlog::sinks::sink>& consoleOutput() { return facility().console; }

}  // namespace tavren::platform
