#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tavren {

/// Receives the inner closure of an asynchronous call. Call the inner closure
/// (only while the callback runs) to apply the outcome: it returns on success
/// and throws the use case's error on failure.
using ResultCallback = std::function<void(const std::function<void()>& inner)>;

/// As ResultCallback; the inner closure returns the game's play URL.
using LaunchGameResultCallback = std::function<void(const std::function<std::optional<std::string>()>& inner)>;

}  // namespace tavren
