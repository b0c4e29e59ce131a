#pragma once

#include <atomic>

#include "core/Environment.hpp"

namespace tavren {

/// Holds the current backend environment (DEV until the host initialises the
/// library) and whether the library runs against development, fixed at the
/// first read of isDev().
class APIEnvironment {
 public:
  APIEnvironment() = default;

  Environment apiEnvironment() const { return Environment(current_.load(std::memory_order_acquire)); }
  void setApiEnvironment(Environment env) { current_.store(env.kind(), std::memory_order_release); }

  /// Computed from the environment current at the first read, then kept.
  bool isDev();

 private:
  std::atomic<Environment::Case> current_{Environment::DEV};
  // 0: not computed yet, 1: false, 2: true
  std::atomic<int> isDev_{0};
};

/// The one process-wide APIEnvironment, made on first use.
APIEnvironment& sharedAPIEnvironment();

}  // namespace tavren
