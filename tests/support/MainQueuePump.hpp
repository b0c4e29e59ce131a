#pragma once

#include <chrono>
#include <functional>

namespace tavren::test {

/// Pumps the process-wide main queue until `done()` or the timeout.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

/// Runs main-queue tasks until none is left (bounded), returns how many ran.
std::size_t drainMainQueue();

}  // namespace tavren::test
