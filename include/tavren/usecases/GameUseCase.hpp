#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavren/TavrenSDKExport.hpp"
#include "tavren/core/Observable.hpp"
#include "tavren/core/Result.hpp"
#include "tavren/entities/GameEntity.hpp"
#include "tavren/usecases/BaseUseCase.hpp"
#include "tavren/usecases/ResultCallback.hpp"
#include "tavren/usecases/UseCaseError.hpp"

namespace tavren {

class GameUseCaseDependencies;

/// A catalogue page, or the failure of the last page request. The start value
/// is a success without a list.
using GameListValue = Result<std::optional<std::vector<GameEntity>>, GameUseCaseError>;

/// The games catalogue and game launch. Made by the façade (Tavren::arcade()).
class TAVREN_SDK_EXPORT GameUseCase final : public BaseUseCase, public std::enable_shared_from_this<GameUseCase> {
 public:
  ~GameUseCase() override;

  /// The current catalogue page; answers are written into whichever object
  /// this holds when they arrive. Log-out replaces it with a new object, and
  /// after assigning nullptr the next read makes one (a success without a
  /// list): observe the object read after either.
  std::shared_ptr<Observable<GameListValue>> gameList() const;
  void setGameList(std::shared_ptr<Observable<GameListValue>> gameList);

  /// Fetches the first page; the outcome reaches the host only through
  /// gameList(). A log-in calls it by itself.
  void getGameList();

  /// Asks for a game's play URL; `result` receives an inner closure that
  /// returns the URL (absent when the answer has none) or throws
  /// GameUseCaseError.
  void launchGame(std::optional<std::string> gameID, std::optional<std::int64_t> providerID,
                  std::optional<std::string> providerSlug, LaunchGameResultCallback result);

 protected:
  const char* className() const noexcept override { return "GameUseCase"; }

 private:
  friend struct UseCaseAccess;
  friend class Tavren;
  GameUseCase();

  /// Fetches page pageNumber (reached through Tavren::downloadMoreGameList()).
  void getMoreGamesList();
  /// Fetches page `page` into gameList(), logging with `function` and the given texts and lines.
  void requestPage(std::int64_t page, const char* function, const char* success, std::int64_t successLine,
                   std::int64_t failureLine);

  struct Observables;  // made on first read; defined in the source file
  std::unique_ptr<Observables> observables_;
  std::unique_ptr<GameUseCaseDependencies> dependencies_;
  std::atomic<std::int64_t> pageNumber_;  // the next page of getMoreGamesList()
};

}  // namespace tavren
