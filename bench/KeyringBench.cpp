// The credential store's share of the host's time: 200 catalogue pages
// through the public API, and the main-queue time of handling a log-in
// answer, each with the default (Secret Service) store and with the in-memory
// store. Runs against a throw-away Secret Service (scripts/with-keyring).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "BenchHelpers.hpp"
#include "core/APIEnvironment.hpp"
#include "core/Environment.hpp"
#include "platform/BundleResources.hpp"
#include "support/LoopbackBackend.hpp"
#include "tavren/facade/Tavren.hpp"
#include "tavren/platform/MainQueue.hpp"
#include "tavren/platform/SecureStore.hpp"
#include "tavren/usecases/GameUseCase.hpp"
#include "tavren/usecases/PlayerUseCase.hpp"

namespace {

using tavren::bench::pathOf;
using Clock = std::chrono::steady_clock;
constexpr int kPages = 200;
constexpr auto kAnswerLimit = std::chrono::seconds(30);

enum StoreChoice { kDefaultStore = 0, kMemoryStore = 1 };

// A stored player, as after a log-in in an earlier run.
void seed(tavren::platform::SecureStore& store) {
  store.save("email", "bench@tavren.example");
  store.save("password", "bench-pw");
  store.save("token", "bench-token");
  store.save("userId", "1042");
}

// Each store is made and seeded once, so no write of the seeding overlaps a
// measured round.
std::shared_ptr<tavren::platform::SecureStore> storeFor(int choice) {
  static auto* stores = [] {
    tavren::platform::installSecureStore(nullptr);
    auto* made = new std::array<std::shared_ptr<tavren::platform::SecureStore>, 2>{
        tavren::platform::sharedSecureStore(), std::make_shared<tavren::platform::MemorySecureStore>()};
    for (auto& store : *made) seed(*store);
    return made;
  }();
  return (*stores)[static_cast<std::size_t>(choice)];
}

void useStore(int choice) { tavren::platform::installSecureStore(storeFor(choice)); }

tavren::test::LoopbackBackend& backend() {
  static auto* shared = [] {
    tavren::sharedAPIEnvironment().setApiEnvironment(tavren::Environment::DEV);
    auto* b = new tavren::test::LoopbackBackend();
    b->routeClient();
    const std::string base = pathOf(tavren::Environment(tavren::Environment::DEV).rawValue() + "/");
    const auto page = tavren::platform::loadResource("MockData", "GameList", "json");
    if (!page) throw std::runtime_error("GameList resource missing");
    tavren::test::ScriptedReply games;
    games.body.assign(page->begin(), page->end());
    games.compressible = false;
    b->reply("GET", base + "list_games", games);
    tavren::test::ScriptedReply logIn;
    logIn.body = R"({"result":{"token":"fresh-token","player":{"id":"1042","email":"bench@tavren.example"}}})";
    b->reply("POST", base + "login", logIn);
    return b;
  }();
  return *shared;
}

// Wall time of 200 pages, each asked with downloadMoreGameList() and taken
// from the gameList() observer; seconds.
double pagesRound(int& pages) {
  auto& sdk = tavren::Tavren::instance();
  auto& queue = tavren::platform::MainQueue::main();
  const auto start = Clock::now();
  for (int i = 0; i < kPages; ++i) {
    const int before = pages;
    sdk.downloadMoreGameList();
    if (!queue.runUntil([&] { return pages > before; }, kAnswerLimit)) throw std::runtime_error("no page");
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One iteration: 200 pages with each store, alternating which goes first.
// The reported time is the default store's; the counters compare both.
void BM_KeyringPages(benchmark::State& state) {
  backend();
  auto& sdk = tavren::Tavren::instance();
  auto& queue = tavren::platform::MainQueue::main();
  auto owner = std::make_shared<int>(0);
  int pages = 0;
  sdk.arcade()->gameList()->observe(owner, [&pages](const tavren::GameListValue& value) {
    if (value.isSuccess() && value.value()) ++pages;
  });
  queue.runPending();
  double keyring = 0;
  double memory = 0;
  bool keyringFirst = true;
  for (auto _ : state) {
    double round[2] = {0, 0};
    for (int choice :
         keyringFirst ? std::array{kDefaultStore, kMemoryStore} : std::array{kMemoryStore, kDefaultStore}) {
      useStore(choice);
      round[choice] = pagesRound(pages);
    }
    keyringFirst = !keyringFirst;
    keyring += round[kDefaultStore];
    memory += round[kMemoryStore];
    state.SetIterationTime(round[kDefaultStore]);
  }
  sdk.arcade()->gameList()->remove(owner);
  const double rounds = static_cast<double>(state.iterations());
  state.counters["default_ms_per_200"] = keyring * 1e3 / rounds;
  state.counters["memory_ms_per_200"] = memory * 1e3 / rounds;
  state.counters["ratio"] = keyring / memory;
}
BENCHMARK(BM_KeyringPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

// Main-queue time from the log-in answer's arrival until the host's callback
// has run: the time of the queue runs that did work, not the wait between.
void BM_KeyringLogInAnswer(benchmark::State& state) {
  backend();
  useStore(static_cast<int>(state.range(0)));
  auto& queue = tavren::platform::MainQueue::main();
  auto& sdk = tavren::Tavren::instance();
  auto player = sdk.player();
  auto owner = std::make_shared<int>(0);
  int pages = 0;
  sdk.arcade()->gameList()->observe(owner, [&pages](const tavren::GameListValue&) { ++pages; });
  queue.runPending();
  for (auto _ : state) {
    const int pagesBefore = pages;
    bool answered = false;
    player->logIn("bench@tavren.example", "bench-pw", [&answered](const std::function<void()>& inner) {
      inner();
      answered = true;
    });
    double busy = 0;
    const auto deadline = Clock::now() + kAnswerLimit;
    while (!answered && Clock::now() < deadline) {
      const auto start = Clock::now();
      if (queue.runPending() > 0) {
        busy += std::chrono::duration<double>(Clock::now() - start).count();
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
    if (!answered) {
      state.SkipWithError("no log-in answer");
      return;
    }
    state.SetIterationTime(busy);
    // The catalogue refresh that follows a log-in, outside the measured time.
    if (!queue.runUntil([&] { return pages > pagesBefore; }, kAnswerLimit)) {
      state.SkipWithError("no catalogue refresh");
      return;
    }
  }
  sdk.arcade()->gameList()->remove(owner);
}
BENCHMARK(BM_KeyringLogInAnswer)
    ->ArgName("store")
    ->Arg(kDefaultStore)
    ->Arg(kMemoryStore)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50);

}  // namespace
