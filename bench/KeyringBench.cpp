// The credential store's share of the host's time: 200 catalogue pages
// through the public API, and the main-queue time of handling a log-in
// answer, each with the default (Secret Service) store and with the in-memory
// store. Runs against a throw-away Secret Service (scripts/with-keyring).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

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

using Clock = std::chrono::steady_clock;
constexpr int kPages = 200;
constexpr auto kAnswerLimit = std::chrono::seconds(30);

enum StoreChoice { kDefaultStore = 0, kMemoryStore = 1 };

std::shared_ptr<tavren::platform::SecureStore> defaultStore() {
  static auto* store = [] {
    tavren::platform::installSecureStore(nullptr);
    return new std::shared_ptr<tavren::platform::SecureStore>(tavren::platform::sharedSecureStore());
  }();
  return *store;
}

void useStore(int choice) {
  auto store = choice == kDefaultStore ? defaultStore() : std::make_shared<tavren::platform::MemorySecureStore>();
  tavren::platform::installSecureStore(store);
  // A stored player, as after a log-in in an earlier run.
  store->save("email", "bench@tavren.example");
  store->save("password", "bench-pw");
  store->save("token", "bench-token");
  store->save("userId", "1042");
}

std::string pathOf(const std::string& url) {
  const std::string target = url.substr(url.find('/', url.find("://") + 3));
  return target.substr(0, target.find('?'));
}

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
// from the gameList() observer.
void BM_KeyringPages(benchmark::State& state) {
  backend();
  useStore(static_cast<int>(state.range(0)));
  auto& sdk = tavren::Tavren::instance();
  auto& queue = tavren::platform::MainQueue::main();
  auto owner = std::make_shared<int>(0);
  int pages = 0;
  sdk.arcade()->gameList()->observe(owner, [&pages](const tavren::GameListValue& value) {
    if (value.isSuccess() && value.value()) ++pages;
  });
  queue.runPending();
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kPages; ++i) {
      const int before = pages;
      sdk.downloadMoreGameList();
      if (!queue.runUntil([&] { return pages > before; }, kAnswerLimit)) {
        state.SkipWithError("no page");
        return;
      }
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  sdk.arcade()->gameList()->remove(owner);
}
BENCHMARK(BM_KeyringPages)
    ->ArgName("store")
    ->Arg(kDefaultStore)
    ->Arg(kMemoryStore)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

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
