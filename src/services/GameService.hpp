/*
 * Declares the game service, a final BackendService over the game data source and its dependencies
 * record. Besides the two requests, it keeps the last decoded game page for readers on the main
 * queue.
 */
#pragma once

#include <vector>

#include "services/BackendService.hpp"
#include "services/GameServiceDataSource.hpp"
#include "services/ServiceDependencies.hpp"

namespace tavren {

class GameService final : public BackendService<GameService, GameServiceDataSource, GameServiceDependencies> {
 public:
  /// The last page decoded (main queue only).
  const std::vector<GameEntity>& gameList() const { return gameList_; }

  void getGameList(std::int64_t pageNumber, std::function<void(GameListResult)> result) override;
  void launchGame(const LaunchGameEntity& gameEntity, std::function<void(LaunchGameResult)> result) override;

 private:
  std::vector<GameEntity> gameList_;
};

}  // namespace tavren
