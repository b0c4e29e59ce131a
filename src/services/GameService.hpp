#pragma once

#include <memory>
#include <vector>

#include "services/GameServiceDataSource.hpp"
#include "services/ServiceDependencies.hpp"
#include "tavren/services/BaseService.hpp"

namespace tavren {

class GameService final : public BaseService,
                          public GameServiceDataSource,
                          public std::enable_shared_from_this<GameService> {
 public:
  GameServiceDependencies& dependencies() { return dependencies_; }
  /// The last page decoded (main queue only).
  const std::vector<GameEntity>& gameList() const { return gameList_; }

  void getGameList(std::int64_t pageNumber, std::function<void(const GameListResult&)> result) override;
  void launchGame(const LaunchGameEntity& gameEntity, std::function<void(const LaunchGameResult&)> result) override;

 private:
  GameServiceDependencies dependencies_;
  std::vector<GameEntity> gameList_;
};

}  // namespace tavren
