/*
 * Test helpers for the process-wide main queue: one runs it until a condition holds or time runs
 * out, the other runs queued tasks until a round runs none.
 */
#include "support/MainQueuePump.hpp"

#include "tavren/platform/MainQueue.hpp"

namespace tavren::test {

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return platform::MainQueue::main().runUntil(done, timeout);
}

std::size_t drainMainQueue() {
  auto& queue = platform::MainQueue::main();
  std::size_t total = 0;
  // At most 1000 rounds, so tasks that keep queueing new tasks cannot loop forever.
  for (int round = 0; round < 1000; ++round) {
    const std::size_t ran = queue.runPending();
    total += ran;
    if (ran == 0) break;
  }
  return total;
}

}  // namespace tavren::test
