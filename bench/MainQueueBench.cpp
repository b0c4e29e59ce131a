// Cost of one main-queue task: queued with async() and run by runPending(),
// one at a time and in batches of 1000, against calling the same
// std::function directly.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>

#include "tavren/platform/MainQueue.hpp"

namespace {

void MainQueuePostAndRun(benchmark::State& state) {
  auto& queue = tavren::platform::MainQueue::main();
  while (queue.runPending() > 0) {
  }
  const std::int64_t batch = state.range(0);
  std::int64_t ran = 0;
  for (auto _ : state) {
    for (std::int64_t i = 0; i < batch; ++i) queue.async([&ran] { ++ran; });
    queue.runPending();
  }
  if (ran != state.iterations() * batch) state.SkipWithError("not every task ran");
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(MainQueuePostAndRun)->Arg(1)->Arg(1000);

void DirectFunctionCall(benchmark::State& state) {
  std::int64_t ran = 0;
  std::function<void()> task = [&ran] { ++ran; };
  benchmark::DoNotOptimize(task);
  for (auto _ : state) {
    task();
    benchmark::ClobberMemory();
  }
  if (ran != state.iterations()) state.SkipWithError("not every call ran");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DirectFunctionCall);

}  // namespace
