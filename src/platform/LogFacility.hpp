#pragma once

#include <memory>

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

namespace tavren::platform {

/// The library's own logger "tavren", made once with its console output
/// already attached. It is not registered with spdlog: a host's spdlog
/// settings and loggers (one named "tavren" included) neither change it nor
/// are used by it.
spdlog::logger& logFacility();

/// The logger's console output: "HH:MM:SS LEVEL - message" lines on stdout,
/// with the level words "DEBUG", "INFO" and "ERROR".
const std::shared_ptr<spdlog::sinks::sink>& consoleOutput();

}  // namespace tavren::platform
