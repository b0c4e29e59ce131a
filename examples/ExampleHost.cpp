// A host program's walk through the library: log in, page through the games
// catalogue, launch a game, read the balance, log out. It answers from the
// library's built-in offline answers, so it needs no backend.
#include <tavren/TavrenSDK.hpp>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using tavren::platform::MainQueue;

constexpr std::chrono::seconds kAnswerTimeout{10};

/// Pumps the main queue until `arrived()` holds. Prints what was awaited and
/// returns false when it never came.
bool waitFor(const char* what, const std::function<bool()>& arrived) {
  if (MainQueue::main().runUntil(arrived, kAnswerTimeout)) return true;
  std::fprintf(stderr, "Timed out after %lld s waiting for %s.\n", static_cast<long long>(kAnswerTimeout.count()),
               what);
  return false;
}

std::string text(const std::optional<std::string>& value) { return value.value_or("(none)"); }

/// Calls the inner closure of a result callback, reports what it did and
/// whether it succeeded.
bool report(const char* call, const std::function<void()>& inner) {
  try {
    inner();
    std::printf("[callback] %s: success\n", call);
    return true;
  } catch (const std::exception& error) {
    std::printf("[callback] %s: failed: %s\n", call, error.what());
    return false;
  }
}

}  // namespace

int main() {
  // A demo keeps its credentials in memory, away from the user's keyring.
  tavren::platform::installSecureStore(std::make_shared<tavren::platform::MemorySecureStore>());
  tavren::Tavren::useOfflineAnswers();

  std::printf("TavrenSDK %s\n", tavren::TavrenSDKVersionString);
  tavren::Tavren& sdk = tavren::Tavren::instance();
  sdk.initialize(tavren::ApiEnvironment::DEV);

  // Observers are registered for this object; they stay while it lives.
  const auto host = std::make_shared<int>(0);
  int currencyLists = 0;
  int gamePages = 0;
  int balances = 0;
  std::optional<bool> loggedIn;
  std::vector<tavren::GameEntity> games;

  auto player = sdk.player();
  player->userInformation()->observe(host, [](const std::optional<tavren::Player>& p) {
    if (p)
      std::printf("[observer] userInformation: player %s (%s)\n", text(p->identifier()).c_str(),
                  text(p->email()).c_str());
    else std::printf("[observer] userInformation: no player\n");
  });
  player->islogin()->observe(host, [&](const bool& value) {
    loggedIn = value;
    std::printf("[observer] islogin: %s\n", value ? "true" : "false");
  });
  sdk.arcade()->gameList()->observe(host, [&](const tavren::GameListValue& value) {
    if (!value.isSuccess()) {
      std::printf("[observer] gameList: failed: %s\n", value.error().what());
      ++gamePages;
    } else if (value.value()) {
      games = *value.value();
      ++gamePages;
      std::printf("[observer] gameList: page with %zu games\n", games.size());
    }
  });
  sdk.utils()->currencyList()->observe(host, [&](const std::optional<std::vector<tavren::CurrencyEntity>>& list) {
    if (!list) return;
    ++currencyLists;
    std::printf("[observer] currencyList: %zu currencies", list->size());
    for (const auto& currency : *list) std::printf(" %s", text(currency.alphabeticCode()).c_str());
    std::printf("\n");
  });
  sdk.utils()->balance()->observe(host, [&](const std::optional<double>& amount) {
    if (balances++ == 0) return;  // the value held before the first answer
    if (amount) std::printf("[observer] balance: %.2f\n", *amount);
    else std::printf("[observer] balance: no amount\n");
  });

  // initialize() has asked for the currency list.
  if (!waitFor("the currency list", [&] { return currencyLists > 0; })) return 1;

  // A successful log-in also asks for the first catalogue page.
  bool answered = false;
  bool succeeded = false;
  player->logIn("player@tavren.example", "secret", [&](const std::function<void()>& inner) {
    answered = true;
    succeeded = report("logIn", inner);
  });
  if (!waitFor("the log-in answer", [&] { return answered; })) return 1;
  if (!succeeded) return 1;
  if (!waitFor("islogin to become true", [&] { return loggedIn == true; })) return 1;
  if (!waitFor("catalogue page 1", [&] { return gamePages >= 1; })) return 1;

  sdk.downloadMoreGameList();
  if (!waitFor("catalogue page 2", [&] { return gamePages >= 2; })) return 1;
  if (games.empty()) {
    std::fprintf(stderr, "The catalogue page holds no game to launch.\n");
    return 1;
  }

  const tavren::GameEntity& game = games.front();
  std::printf("Launching %s\n", text(game.name()).c_str());
  answered = false;
  sdk.arcade()->launchGame(game.gameID(), game.providerID(), game.providerSlug(),
                           [&](const std::function<std::optional<std::string>()>& inner) {
                             answered = true;
                             try {
                               std::printf("[callback] launchGame: play URL %s\n", text(inner()).c_str());
                             } catch (const std::exception& error) {
                               std::printf("[callback] launchGame: failed: %s\n", error.what());
                             }
                           });
  if (!waitFor("the play URL", [&] { return answered; })) return 1;

  answered = false;
  sdk.utils()->getBalance([&](const std::function<void()>& inner) {
    answered = true;
    succeeded = report("getBalance", inner);
  });
  if (!waitFor("the balance answer", [&] { return answered; })) return 1;
  if (!succeeded) return 1;
  if (!waitFor("the balance observer", [&] { return balances >= 2; })) return 1;

  player->logOut();
  if (!waitFor("the log-out", [&] { return loggedIn == false; })) return 1;

  std::printf("Example finished.\n");
  return 0;
}
