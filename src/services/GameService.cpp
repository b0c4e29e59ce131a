#include "services/GameService.hpp"

#include <utility>

#include "entities/EntityAccess.hpp"
#include "services/AnswerReader.hpp"

namespace tavren {

void GameService::getGameList(std::int64_t pageNumber, std::function<void(GameListResult)> result) {
  call(shared_from_this(), Repository::getGamesList(pageNumber), &NetworkProvider::getGameList, {200, 201},
       &DataDomainMapperProvider::gameError, answer::array<GameEntity>,
       [](GameService& self, const std::vector<GameEntity>& page) { self.gameList_ = page; }, std::move(result));
}

void GameService::launchGame(const LaunchGameEntity& gameEntity, std::function<void(LaunchGameResult)> result) {
  std::optional<Repository> endpoint;
  if (auto body = EntityAccess::jsonDictonary(gameEntity)) endpoint = Repository::launchGame(std::move(*body));
  call(shared_from_this(), std::move(endpoint), &NetworkProvider::launchGame, {200},
       &DataDomainMapperProvider::gameError, answer::object<LaunchGameResponseEntity>, keepNothing,
       std::move(result));
}

}  // namespace tavren
