// Main-queue time of the games-list reply handler (parse, decode, keep,
// deliver) for a 50-game page, beside a bare parse of the same body.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "network/NetworkProvider.hpp"
#include "services/GameService.hpp"
#include "support/TestNetwork.hpp"
#include "tavren/platform/MainQueue.hpp"

namespace {

constexpr int kGamesPerPage = 50;

// A games-list answer shaped like the backend's: every key the record reads,
// some it does not, a null here and there.
std::string serviceGamePage() {
  static const char* const kStudios[] = {"Northern Lights", "Copper Fox", "Tidal Reels", "Quartz Games"};
  nlohmann::json games = nlohmann::json::array();
  for (int i = 0; i < kGamesPerPage; ++i) {
    const std::string studio = kStudios[i % 4];
    const std::string studioSlug = "studio-" + std::to_string(i % 4);
    const std::string slug = studioSlug + "-crystal-harbour-" + std::to_string(i);
    games.push_back({
        {"id", 20'000 + i},
        {"slug", slug},
        {"game_id", "ch" + std::to_string(1000 + i)},
        {"name", "Crystal Harbour " + std::to_string(i)},
        {"image", "https://cdn.tavren.example/games/" + studioSlug + "/" + slug + "/cover_640x480.webp"},
        {"type", i % 3 == 0 ? "live" : "slots"},
        {"description", "Five reels, twenty-five lines, sticky wilds and a free-spin round with rising multipliers."},
        {"is_desktop", true},
        {"is_mobile", i % 5 != 0},
        {"is_new", i < 4},
        {"free_games_support", i % 2 == 0},
        {"rank", i + 1},
        {"provider_id", 300 + i % 4},
        {"provider_name", studio},
        {"provider_slug", studioSlug},
        {"is_favorite", nullptr},
        {"volatility", "high"},
        {"updated_at", "2025-01-07T12:00:00.000000Z"},
    });
  }
  return nlohmann::json{{"result", std::move(games)}}.dump();
}

const tavren::Bytes& pageBody() {
  static const tavren::Bytes body = [] {
    const std::string text = serviceGamePage();
    return tavren::Bytes(text.begin(), text.end());
  }();
  return body;
}

void GameListBareParse(benchmark::State& state) {
  const tavren::Bytes& body = pageBody();
  for (auto _ : state) {
    nlohmann::json document = nlohmann::json::parse(body.begin(), body.end());
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(GameListBareParse);

// The network layer's completion as it runs on the main queue, then the
// delivery task: what the reply costs the host's main thread.
void GameListHandler(benchmark::State& state) {
  const tavren::Bytes& body = pageBody();
  // With no reply scripted, the network layer keeps the completion, to call again and again.
  auto network = std::make_shared<tavren::test::TestNetwork>();
  auto service = std::make_shared<tavren::GameService>();
  service->dependencies().setNetwork(network);
  std::size_t delivered = 0;
  service->getGameList(1, [&delivered](const tavren::GameServiceDataSource::GameListResult& result) {
    delivered = result.isSuccess() ? result.value().size() : 0;
  });
  if (network->completions.empty()) {
    state.SkipWithError("the request was not built");
    return;
  }
  auto& queue = tavren::platform::MainQueue::main();
  for (auto _ : state) {
    network->completions.front()({200, body, std::nullopt});
    queue.runPending();
  }
  network->forget();  // the completion holds the service, which holds the network layer
  if (delivered != kGamesPerPage) state.SkipWithError("the page was not delivered in full");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(GameListHandler);

}  // namespace
