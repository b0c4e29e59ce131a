// Cost of building each endpoint's request: URL for the current environment,
// JSON body, and the header fields with the stored token (and user id).
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/APIEnvironment.hpp"
#include "manager/PreferenceData.hpp"
#include "network/Repository.hpp"
#include "tavren/platform/SecureStore.hpp"

namespace {

// The credential entries every request here is built with.
tavren::PreferenceData stored;

using tavren::Repository;

// An in-memory store holding a token and a user id, as after a log-in.
void storeCredentials() {
  // The store is installed only on the first call in the process; every later benchmark reuses it,
  // so the credentials saved below go into that same store each time.
  static const bool done = [] {
    tavren::platform::installSecureStore(std::make_shared<tavren::platform::MemorySecureStore>());
    return true;
  }();
  benchmark::DoNotOptimize(done);
  // This runs on every call, before the timed loop, so each endpoint is built with a token and a
  // user id present and with DEV as the environment.
  tavren::PreferenceData().saveCredentials("jane.doe@example.com", "correct horse battery staple",
                                           "4|mock-token-3f9a6c2e8b1d4f7a9e0c5b2d6a8f1e3c", "1042");
  tavren::sharedAPIEnvironment().setApiEnvironment(tavren::Environment::DEV);
}

// signUp and updatePlayer are both built from this one body, so any gap between their figures
// comes from the endpoint rather than the input.
nlohmann::json signUpBody() {
  return {{"company_id", "7"},
          {"first_name", "Jane"},
          {"last_name", "Doe"},
          {"date_of_birth", "1990-04-12"},
          {"contact_number", "+15555550142"},
          {"country", "US"},
          {"address", "12 Example Street"},
          {"city", "Springfield"},
          {"post_code", "62701"},
          {"email", "jane.doe@example.com"},
          {"password", "secret"},
          {"currency_id", "840"},
          {"offer_email", true},
          {"email_verified", false},
          {"id_verified", false}};
}

// The launch body mixes booleans, integers and strings, unlike the all-string bodies of the other
// endpoints.
nlohmann::json launchBody() {
  return {{"is_demo", false},
          {"user_id", 1042},
          {"game_id", "northwind_golden_harbor"},
          {"provider_id", 3},
          {"provider_slug", "northwind-gaming"},
          {"user_language", "en"},
          {"user_currency", "USD"},
          {"lobby_url", "lobby.tavren.example"},
          {"is_mobile", 1}};
}

// Make is any callable returning a Repository; it runs once, outside the loop, so only
// buildURLRequest is timed, not the making of the endpoint or its JSON body.
template <class Make>
void RequestBuild(benchmark::State& state, Make make) {
  storeCredentials();
  const Repository repository = make();
  for (auto _ : state) {
    auto request = repository.buildURLRequest(stored);
    // A build that fails ends the benchmark with an error instead of timing an empty result; the
    // break leaves the loop at once.
    if (!request) {
      state.SkipWithError("the request did not build");
      break;
    }
    benchmark::DoNotOptimize(request);
  }
}

BENCHMARK_CAPTURE(RequestBuild, logIn, [] { return Repository::logIn("jane.doe@example.com", "secret"); });
BENCHMARK_CAPTURE(RequestBuild, signUp, [] { return Repository::signUp(signUpBody()); });
// This asks for page 2, where the other benches use page 1.
BENCHMARK_CAPTURE(RequestBuild, getGamesList, [] { return Repository::getGamesList(2); });
BENCHMARK_CAPTURE(RequestBuild, launchGame, [] { return Repository::launchGame(launchBody()); });
BENCHMARK_CAPTURE(RequestBuild, updatePlayer, [] { return Repository::updatePlayer(signUpBody()); });
BENCHMARK_CAPTURE(RequestBuild, resetPassword, [] {
  return Repository::resetPassword({{"email", "jane.doe@example.com"}});
});
BENCHMARK_CAPTURE(RequestBuild, verifyEmail, [] {
  return Repository::verifyEmail({{"email", "jane.doe@example.com"}});
});
// getCurrencies and getBalance take no arguments, so their cost comes only from what
// buildURLRequest adds.
BENCHMARK_CAPTURE(RequestBuild, getCurrencies, [] { return Repository::getCurrencies(); });
BENCHMARK_CAPTURE(RequestBuild, getBalance, [] { return Repository::getBalance(); });

}  // namespace
