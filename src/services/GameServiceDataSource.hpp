/*
 * Declares the abstract game source that GameService implements: a paged game-list request and a
 * launch request. Each reports through a callback a Result holding either the decoded entities or
 * a GameServiceError.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "entities/LaunchGameResponseEntity.hpp"
#include "services/ServiceError.hpp"
#include "tavren/core/Result.hpp"
#include "tavren/entities/GameEntity.hpp"
#include "tavren/entities/LaunchGameEntity.hpp"

namespace tavren {

class GameServiceDataSource {
 public:
  using GameListResult = Result<std::vector<GameEntity>, GameServiceError>;
  using LaunchGameResult = Result<LaunchGameResponseEntity, GameServiceError>;

  virtual ~GameServiceDataSource() = default;
  virtual void getGameList(std::int64_t pageNumber, std::function<void(GameListResult)> result) = 0;
  virtual void launchGame(const LaunchGameEntity& gameEntity, std::function<void(LaunchGameResult)> result) = 0;
};

}  // namespace tavren
