/*
 * Holds the process-wide backend environment and works out once whether it is development, keeping
 * that answer for every later call.
 */
#include "core/APIEnvironment.hpp"

namespace tavren {

bool APIEnvironment::isDev() {
  int stored = isDev_.load(std::memory_order_acquire);
  if (stored == 0) {
    const int computed = apiEnvironment() == Environment(Environment::DEV) ? 2 : 1;
    // When threads race here, the first store wins and the reload returns it.
    isDev_.compare_exchange_strong(stored, computed, std::memory_order_acq_rel);
    stored = isDev_.load(std::memory_order_acquire);
  }
  return stored == 2;
}

APIEnvironment& sharedAPIEnvironment() {
  static auto* shared = new APIEnvironment();
  return *shared;
}

}  // namespace tavren
