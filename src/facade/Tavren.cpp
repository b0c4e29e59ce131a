/*
 * Holds the library's process-wide façade: one never-deleted instance whose player, games and
 * utils use cases are made on first read and can be replaced by setters. initialize() sets the API
 * environment, logs in again when a token is stored, and queues the currency download on the main
 * queue. Start-up results pass through applyStartUpResult, which runs the result closure and logs
 * any std::exception rather than letting it propagate.
 */
#include "tavren/facade/Tavren.hpp"

#include <exception>
#include <string>
#include <utility>

#include "core/APIEnvironment.hpp"
#include "core/Environment.hpp"
#include "core/LazyMember.hpp"
#include "manager/LoggerManagerContract.hpp"
#include "services/DefaultNetwork.hpp"
#include "tavren/platform/MainQueue.hpp"
#include "usecases/UseCaseAccess.hpp"

namespace tavren {
namespace {

// The player shares the façade's games use case (made first when needed).
std::shared_ptr<PlayerUseCase> makePlayer() { return UseCaseAccess::makePlayerUseCase(Tavren::instance().arcade()); }

// Maps the public environment enum to the internal one; the trailing DEV return covers any value
// outside the three listed.
Environment environmentFor(ApiEnvironment api) {
  switch (api) {
    case ApiEnvironment::DEV:
      return Environment::DEV;
    case ApiEnvironment::PROD:
      return Environment::PROD;
    case ApiEnvironment::STG:
      return Environment::STG;
  }
  return Environment::DEV;
}

/// Calls the inner closure; a failure is written as an error line tagged
/// "Tavren.<function>" by a logger of its own.
void applyStartUpResult(const std::function<void()>& inner, const char* function, std::int64_t line) {
  // inner is the closure through which the use case delivers its outcome; catching around it keeps
  // a start-up failure from reaching the caller.
  try {
    inner();
  } catch (const std::exception& error) {
    // A fresh contract is made for each failure; per its class, it writes only when the
    // environment is development.
    LoggerManagerContract().postError(error.what(), std::string("Tavren.") + function, line);
  }
}

}  // namespace

// Each member builds its use case with its factory on first get() and keeps it, and set() replaces
// it.
struct Tavren::UseCases {
  // makePlayer reads the façade's arcade, so the first read of player may create the games use
  // case as well.
  LazyMember<PlayerUseCase, &makePlayer> player;
  LazyMember<GameUseCase, &UseCaseAccess::makeGameUseCase> arcade;
  LazyMember<UtilsUseCase, &UseCaseAccess::makeUtilsUseCase> utils;
};

Tavren::Tavren() : useCases_(std::make_unique<UseCases>()) {}

Tavren::~Tavren() = default;

Tavren& Tavren::instance() {
  // Allocated and never deleted, so the object stays usable during static destruction; the local
  // static is initialised once, even with concurrent callers.
  static auto* shared = new Tavren();
  return *shared;
}

std::shared_ptr<PlayerUseCase> Tavren::player() { return useCases_->player.get(); }

void Tavren::setPlayer(std::shared_ptr<PlayerUseCase> player) { useCases_->player.set(std::move(player)); }

std::shared_ptr<GameUseCase> Tavren::arcade() { return useCases_->arcade.get(); }

void Tavren::setArcade(std::shared_ptr<GameUseCase> arcade) { useCases_->arcade.set(std::move(arcade)); }

std::shared_ptr<UtilsUseCase> Tavren::utils() { return useCases_->utils.get(); }

void Tavren::setUtils(std::shared_ptr<UtilsUseCase> utils) { useCases_->utils.set(std::move(utils)); }

void Tavren::initialize(ApiEnvironment api) {
  sharedAPIEnvironment().setApiEnvironment(environmentFor(api));
  // Read on every call, so a player who has logged out is not logged in again.
  if (!player()->getToken().empty()) startSession();
  // Runs whether or not a session was started.
  downloadCurrencylist();
}

void Tavren::startSession() {
  const std::shared_ptr<PlayerUseCase> user = player();
  // Copies are taken first so that they can be moved into logIn.
  std::string email = user->getEmail();
  std::string password = user->getPassword();
  user->logIn(std::move(email), std::move(password),
              [](const std::function<void()>& inner) { applyStartUpResult(inner, "startSession()", 68); });
}

void Tavren::downloadCurrencylist() {
  // The lambda captures this, so the façade must outlive the queued block; the instance() object
  // is never destroyed.
  platform::MainQueue::main().async([this] {
    utils()->getCurrencyList(
        [](const std::function<void()>& inner) { applyStartUpResult(inner, "downloadCurrencylist()", 80); });
  });
}

// Goes through arcade(), which creates the games use case if none exists yet.
void Tavren::downloadGameList() { arcade()->getGameList(); }

void Tavren::downloadMoreGameList() { arcade()->getMoreGamesList(); }

void Tavren::useOfflineAnswers() { useOfflineNetwork(); }

}  // namespace tavren
