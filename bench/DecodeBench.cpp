// Reading an answer body into records: the nlohmann reader (parse, then
// decode) against the simdjson reader, on the sample catalogue page (50
// games, 28 KB) and the sample log-in answer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>

#include "entities/FastReader.hpp"
#include "platform/BundleResources.hpp"
#include "services/AnswerReader.hpp"
#include "tavren/entities/GameEntity.hpp"
#include "tavren/entities/LogInEntity.hpp"

namespace {

using tavren::Bytes;

// Both sample answers are loaded once, on the first call, and kept. Any name starting with 'G'
// selects the catalogue page, and every other name selects the log-in answer.
const std::optional<Bytes>& answer(const char* name) {
  static const std::optional<Bytes> gameList = tavren::platform::loadResource("MockData", "GameList", "json");
  static const std::optional<Bytes> logIn = tavren::platform::loadResource("MockData", "UserInformation", "json");
  return name[0] == 'G' ? gameList : logIn;
}

// Reads the fallback count before the loop and compares it afterwards. Any change means the fast
// reader handed at least one answer on, so its time would not be its own and the run is marked as
// an error. Bytes processed is iterations times body size, so 1,000 rounds of the 28 KB page
// report 28 MB.
template <class Read>
void readAnswer(benchmark::State& state, const char* name, Read read) {
  const std::optional<Bytes>& body = answer(name);
  const std::uint64_t fallbacks = tavren::FastReader::fallbacks();
  for (auto _ : state) {
    auto records = read(body);
    // A read that yields no records marks the run. DoNotOptimize keeps the decode from being
    // dropped as unused.
    if (!records) state.SkipWithError("the answer did not decode");
    benchmark::DoNotOptimize(records);
  }
  if (tavren::FastReader::fallbacks() != fallbacks) state.SkipWithError("the simdjson reader handed the answer over");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body->size()));
}

// The Nlohmann variants name NlohmannReader explicitly. The Fast variants leave the reader
// argument at its default, and that default is the reader the fallback check watches.
void AnswerDecodeNlohmann_GameList(benchmark::State& state) {
  readAnswer(state, "GameList", tavren::answer::array<tavren::GameEntity, tavren::NlohmannReader>);
}
void AnswerDecodeFast_GameList(benchmark::State& state) {
  readAnswer(state, "GameList", tavren::answer::array<tavren::GameEntity>);
}
void AnswerDecodeNlohmann_LogIn(benchmark::State& state) {
  readAnswer(state, "UserInformation", tavren::answer::object<tavren::LogInEntity, tavren::NlohmannReader>);
}
void AnswerDecodeFast_LogIn(benchmark::State& state) {
  readAnswer(state, "UserInformation", tavren::answer::object<tavren::LogInEntity>);
}
BENCHMARK(AnswerDecodeNlohmann_GameList);
BENCHMARK(AnswerDecodeFast_GameList);
BENCHMARK(AnswerDecodeNlohmann_LogIn);
BENCHMARK(AnswerDecodeFast_LogIn);

}  // namespace
