// Cost of the records' coding over bare JSON parsing, on a games-list page.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "entities/EntityCoding.hpp"
#include "tavren/entities/GameEntity.hpp"
#include "tavren/entities/SignUpEntity.hpp"

namespace {

// GamePageParseAndDecode requires exactly this many records to decode from the generated page.
constexpr int kPageSize = 50;

// A games-list answer of 50 entries, shaped like the backend's: every known
// key, a few the records do not read, and a null here and there.
std::string gamePageText() {
  // Providers cycle every 5 entries and types every 4, so entry 6 gets "NetEnt" and "live".
  static const char* const kProviders[] = {"Pragmatic Play", "NetEnt", "Play'n GO", "Evolution", "Red Tiger"};
  static const char* const kTypes[] = {"slots", "live", "table", "crash"};
  nlohmann::json games = nlohmann::json::array();
  for (int i = 0; i < kPageSize; ++i) {
    const std::string provider = kProviders[i % 5];
    std::string providerSlug;
    // The slug drops spaces and apostrophes and lowercases the rest, so "Play'n GO" becomes
    // "playngo" and "Red Tiger" becomes "redtiger".
    for (char c : provider) {
      if (c == ' ' || c == '\'') continue;
      // The character is cast to unsigned char first, because passing a negative char to tolower
      // is undefined.
      providerSlug += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // For i = 1, this gives "netent-golden-fortune-1".
    const std::string slug = providerSlug + "-golden-fortune-" + std::to_string(i);
    // Flags vary by index. is_mobile is false for every seventh entry starting at 0, is_new holds
    // for the first five, and free_games_support holds for every third. provider_id runs from 100
    // to 104 in step with the provider.
    nlohmann::json game = {
        {"id", 10'000 + i},
        {"slug", slug},
        {"game_id", "vs20goldfort" + std::to_string(i)},
        {"name", "Golden Fortune " + std::to_string(i)},
        {"image", "https://cdn.tavren.example/games/" + providerSlug + "/" + slug + "/thumbnail_480x360.webp"},
        {"type", kTypes[i % 4]},
        {"description",
         "Spin the reels of an ancient treasury: 5 reels, 20 paylines, free spins with growing multipliers "
         "and a bonus round."},
        {"is_desktop", true},
        {"is_mobile", i % 7 != 0},
        {"is_new", i < 5},
        {"free_games_support", i % 3 == 0},
        {"rank", i + 1},
        {"provider_id", 100 + i % 5},
        {"provider_name", provider},
        {"provider_slug", providerSlug},
        {"is_favorite", nullptr},
        {"rtp", 96.5},
        {"created_at", "2024-03-18T09:41:27.000000Z"},
    };
    games.push_back(std::move(game));
  }
  // The array is wrapped under "result", the key the decode benchmark reads.
  nlohmann::json page = {{"result", std::move(games)}};
  return page.dump();
}

// The text is built once, so generating it stays out of every timed loop.
const std::string& pageText() {
  static const std::string text = gamePageText();
  return text;
}

void GamePageParseOnly(benchmark::State& state) {
  const std::string& text = pageText();
  for (auto _ : state) {
    // This is the baseline: parsing alone, with no record decoding.
    nlohmann::json document = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(GamePageParseOnly);

void GamePageParseAndDecode(benchmark::State& state) {
  const std::string& text = pageText();
  for (auto _ : state) {
    // The document is const so that document["result"] is a read, whereas a non-const operator[]
    // would insert a null for a missing key.
    const nlohmann::json document = nlohmann::json::parse(text);
    std::vector<tavren::GameEntity> games;
    const nlohmann::json& result = document["result"];
    games.reserve(result.size());
    for (const auto& element : result) {
      // An element that fails to decode is skipped. The count check below turns any skip into an
      // error.
      if (auto game = tavren::tryDecode<tavren::GameEntity>(element)) games.push_back(std::move(*game));
    }
    if (games.size() != kPageSize) state.SkipWithError("a game failed to decode");
    benchmark::DoNotOptimize(games);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(GamePageParseAndDecode);

void SignUpEntityEncode(benchmark::State& state) {
  // The entity is built once, outside the loop, so only encode() is timed.
  const tavren::SignUpEntity entity({
      .companyID = "7f3c2a10-5b8e-4d21-9c47-0e6a1f2b3c4d",
      .firstName = "Amélie",
      .lastName = "Lindqvist",
      .dateOfBirth = "1991-04-23",
      .contactNumber = "+46 70 123 45 67",
      .country = "SE",
      .address = "Storgatan 12",
      .city = "Göteborg",
      .postCode = "411 38",
      .email = "amelie.lindqvist@mail.example",
      .password = "correct horse battery staple",
      .currencyID = "b2d4f6a8-1c3e-4f5a-8b7c-9d0e1f2a3b4c",
      .offerEmail = false,
      .emailVerified = false,
      .idVerified = false,
  });
  for (auto _ : state) {
    nlohmann::json encoded = entity.encode();
    benchmark::DoNotOptimize(encoded);
  }
}
BENCHMARK(SignUpEntityEncode);

}  // namespace
