#include "tavren/facade/Tavren.hpp"

#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "core/APIEnvironment.hpp"
#include "core/Environment.hpp"
#include "manager/LoggerManagerContract.hpp"
#include "services/DefaultNetwork.hpp"
#include "tavren/platform/MainQueue.hpp"
#include "usecases/UseCaseAccess.hpp"
#include "usecases/UseCaseDependencies.hpp"

namespace tavren {
namespace {

// Guards the first-use creation and assignment of the three use cases.
std::mutex& useCaseMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}

// A use case slot, read (made on first read by `make`) or assigned under the lock.
template <class T>
std::shared_ptr<T> readOrMake(std::shared_ptr<T>& slot, std::shared_ptr<T> (*make)()) {
  std::lock_guard lock(useCaseMutex());
  if (!slot) slot = make();
  return slot;
}

template <class T>
void assign(std::shared_ptr<T>& slot, std::shared_ptr<T> value) {
  std::lock_guard lock(useCaseMutex());
  slot = std::move(value);
}

Environment environmentFor(ApiEnvironment api) {
  switch (api) {
    case ApiEnvironment::DEV: return Environment::DEV;
    case ApiEnvironment::PROD: return Environment::PROD;
    case ApiEnvironment::STG: return Environment::STG;
  }
  return Environment::DEV;
}

/// Calls the inner closure; a failure is written as an error line tagged
/// "Tavren.<function>" by a logger of its own.
void applyStartUpResult(const std::function<void()>& inner, const char* function, std::int64_t line) {
  try {
    inner();
  } catch (const std::exception& error) {
    LoggerManagerContract().postError(error.what(), std::string("Tavren.") + function, line);
  }
}

}  // namespace

Tavren::Tavren() = default;

Tavren& Tavren::instance() {
  static auto* shared = new Tavren();
  return *shared;
}

std::shared_ptr<PlayerUseCase> Tavren::player() {
  {
    std::lock_guard lock(useCaseMutex());
    if (player_) return player_;
  }
  std::shared_ptr<GameUseCase> game = arcade();
  std::lock_guard lock(useCaseMutex());
  if (!player_) player_ = UseCaseAccess::makePlayerUseCase(std::move(game));
  return player_;
}

void Tavren::setPlayer(std::shared_ptr<PlayerUseCase> player) { assign(player_, std::move(player)); }

std::shared_ptr<GameUseCase> Tavren::arcade() { return readOrMake(arcade_, &UseCaseAccess::makeGameUseCase); }

void Tavren::setArcade(std::shared_ptr<GameUseCase> arcade) { assign(arcade_, std::move(arcade)); }

std::shared_ptr<UtilsUseCase> Tavren::utils() { return readOrMake(utils_, &UseCaseAccess::makeUtilsUseCase); }

void Tavren::setUtils(std::shared_ptr<UtilsUseCase> utils) { assign(utils_, std::move(utils)); }

void Tavren::initialize(ApiEnvironment api) {
  sharedAPIEnvironment().setApiEnvironment(environmentFor(api));
  // Read on every call, so a player who has logged out is not logged in again.
  const std::string token = UseCaseAccess::dependencies(*player()).preferenceData()->getToken();
  if (!token.empty()) startSession();
  downloadCurrencylist();
}

void Tavren::startSession() {
  const std::shared_ptr<PlayerUseCase> user = player();
  const std::shared_ptr<PreferenceData> store = UseCaseAccess::dependencies(*user).preferenceData();
  std::string email = store->getEmail();
  std::string password = store->getPassword();
  user->logIn(std::move(email), std::move(password),
              [](const std::function<void()>& inner) { applyStartUpResult(inner, "startSession()", 68); });
}

void Tavren::downloadCurrencylist() {
  platform::MainQueue::main().async([this] {
    utils()->getCurrencyList(
        [](const std::function<void()>& inner) { applyStartUpResult(inner, "downloadCurrencylist()", 80); });
  });
}

void Tavren::downloadGameList() { arcade()->getGameList(); }

void Tavren::downloadMoreGameList() { arcade()->getMoreGamesList(); }

void Tavren::useOfflineAnswers() { useOfflineNetwork(); }

}  // namespace tavren
