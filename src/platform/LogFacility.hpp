#pragma once

#include <memory>

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

namespace tavren::platform {

/// The process-wide logger "tavren" (registered with spdlog, so a host can add
/// its own sinks with spdlog::get("tavren")). It starts with no output.
spdlog::logger& logFacility();

/// A new console output writing "HH:MM:SS LEVEL - message" lines to stdout,
/// with the level words "DEBUG", "INFO" and "ERROR".
std::shared_ptr<spdlog::sinks::sink> makeConsoleOutput();

/// Adds an output to the logger unless that same object is already there.
void registerOutput(const std::shared_ptr<spdlog::sinks::sink>& output);

}  // namespace tavren::platform
