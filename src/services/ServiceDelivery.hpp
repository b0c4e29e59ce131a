#pragma once

#include <functional>
#include <utility>

#include "tavren/platform/MainQueue.hpp"

namespace tavren {

/// Posts one main-queue task that hands `value` over to `result`.
template <class V>
void deliverOnMain(std::function<void(V)> result, V value) {
  platform::MainQueue::main().async(
      [result = std::move(result), value = std::move(value)]() mutable { result(std::move(value)); });
}

}  // namespace tavren
