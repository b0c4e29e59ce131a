/*
 * Drives the game list and the game launch for a host. getGameList resets the stored page to the
 * first page and requests it, while getMoreGamesList requests the stored page. Each successful
 * list answer advances that page by one, and both successes and failures are written to the
 * gameList observable. launchGame builds a launch entity from the stored user id plus fixed
 * language, currency and lobby values. It then answers with a closure that either returns the play
 * URL or throws the mapped error.
 */
#include "tavren/usecases/GameUseCase.hpp"

#include <charconv>
#include <limits>
#include <string_view>
#include <utility>

#include "core/LazyMember.hpp"
#include "entities/EntityAccess.hpp"
#include "network/Repository.hpp"
#include "tavren/entities/LaunchGameEntity.hpp"
#include "tavren_build/BuildSettings.hpp"
#include "usecases/UseCaseAccess.hpp"
#include "usecases/UseCaseDependencies.hpp"

namespace tavren {
namespace {

using GameListResult = GameServiceDataSource::GameListResult;
using LaunchGameResult = GameServiceDataSource::LaunchGameResult;

constexpr const char* kLaunchGame = "launchGame(gameID:providerID:providerSlug:result:)";

std::shared_ptr<Observable<GameListValue>> noGameList() {
  return Observable<GameListValue>::make(GameListValue::success(std::nullopt));
}

/// A decimal signed 64-bit integer: an optional sign, then one or more ASCII
/// digits and nothing else. Anything else gives no value.
std::optional<std::int64_t> parseUserID(std::string_view text) {
  std::string_view digits = text;
  // A lone sign is stripped so the check below sees digits only; "+" or "-" by itself leaves
  // nothing and gives no value.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars takes a leading '-' but not a '+'.
  const std::string_view number = text.front() == '-' ? text : digits;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Values beyond the 64-bit range, such as "9223372036854775808", make from_chars fail, so they
  // give no value.
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

/// Adds one page, staying at the largest value instead of wrapping.
void advance(std::atomic<std::int64_t>& page) {
  std::int64_t current = page.load();
  // compare_exchange_weak reloads current when it fails, so the loop retries until it stores
  // current + 1 or current is already the maximum.
  while (current < std::numeric_limits<std::int64_t>::max() && !page.compare_exchange_weak(current, current + 1)) {
  }
}

}  // namespace

// The host may replace the observable while an answer is written on the main queue.
struct GameUseCase::Observables {
  // Until the host sets its own observable, this one holds a success with no list.
  LazyMember<Observable<GameListValue>, &noGameList> gameList;
};

GameUseCase::GameUseCase()
    : observables_(std::make_unique<Observables>()),
      dependencies_(std::make_unique<GameUseCaseDependencies>()),
      pageNumber_(Repository::kFirstPage) {}

GameUseCase::~GameUseCase() = default;

std::shared_ptr<Observable<GameListValue>> GameUseCase::gameList() const { return observables_->gameList.get(); }

void GameUseCase::setGameList(std::shared_ptr<Observable<GameListValue>> gameList) {
  observables_->gameList.set(std::move(gameList));
}

void GameUseCase::getGameList() {
  pageNumber_.store(Repository::kFirstPage);
  requestPage(Repository::kFirstPage, "getGameList()", "Get List Game Success", 64, 67);
}

void GameUseCase::getMoreGamesList() {
  // The page is only read here; a failed answer leaves it unchanged, so the next call asks for the
  // same page again.
  requestPage(pageNumber_.load(), "getMoreGamesList()", "Get More List Game Success", 81, 84);
}

void GameUseCase::requestPage(std::int64_t page, const char* function, const char* success, std::int64_t successLine,
                              std::int64_t failureLine) {
  // The strong capture keeps the use case alive until the service answers.
  auto handle = [self = shared_from_this(), function, success, successLine, failureLine](GameListResult answer) {
    if (answer.isSuccess()) {
      advance(self->pageNumber_);
      self->logDebug(success, function, successLine);
      // gameList() is read at answer time, so an observable set by the host after the request is
      // the one that receives the page.
      self->gameList()->setValue(GameListValue::success(std::move(answer).value()));
    } else {
      self->logError(answer.error().describe(), function, failureLine);
      self->gameList()->setValue(
          GameListValue::failure(self->dependencies_->domainUseCaseMapper()->map(answer.error())));
    }
  };
  dependencies_->gameService()->getGameList(page, std::move(handle));
}

void GameUseCase::launchGame(std::optional<std::string> gameID, std::optional<std::int64_t> providerID,
                             std::optional<std::string> providerSlug, LaunchGameResultCallback result) {
  // A stored user id that does not parse, such as "12a" or an empty text, goes out as no id rather
  // than stopping the launch.
  const LaunchGameEntity entity =
      EntityAccess::makeLaunchGame(true, parseUserID(dependencies_->preferenceData()->getUserId()), std::move(gameID),
                                   providerID, std::move(providerSlug), "en", "EUR", settings::kLobbyURL, 0);

  dependencies_->gameService()->launchGame(
      entity, [self = shared_from_this(), result = std::move(result)](const LaunchGameResult& answer) {
        if (answer.isSuccess()) {
          self->logDebug("Get Game Url Success", kLaunchGame, 112);
          // The URL is copied into the closure, so the host may call it again later and get the
          // same value.
          if (result) result([url = answer.value().playForFun()]() -> std::optional<std::string> { return url; });
        } else {
          self->logError(answer.error().describe(), kLaunchGame, 115);
          if (result) {
            // Owns what it uses: a copy the host keeps behaves the same later.
            result([self, error = answer.error()]() -> std::optional<std::string> {
              throw self->dependencies_->domainUseCaseMapper()->map(error);
            });
          }
        }
      });
}

std::shared_ptr<GameUseCase> UseCaseAccess::makeGameUseCase() {
  return std::shared_ptr<GameUseCase>(new GameUseCase());
}

}  // namespace tavren
