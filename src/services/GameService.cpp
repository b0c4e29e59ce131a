/*
 * Builds the game service's two requests as descriptions for the base class's call: the endpoint,
 * the status codes taken as success, the body decoder and, for the list, a step that stores the
 * decoded page.
 */
#include "services/GameService.hpp"

#include <utility>

#include "entities/EntityAccess.hpp"
#include "services/AnswerReader.hpp"

namespace tavren {

void GameService::getGameList(std::int64_t pageNumber, std::function<void(GameListResult)> result) {
  call({.endpoint = Repository::getGamesList(pageNumber),
        .accepted = {200, 201},
        .read = answer::array<GameEntity>,
        .keep = [](GameService& self, const std::vector<GameEntity>& page) { self.gameList_ = page; }},
       std::move(result));
}

void GameService::launchGame(const LaunchGameEntity& gameEntity, std::function<void(LaunchGameResult)> result) {
  std::optional<Repository> endpoint;
  // When the entity yields no JSON body, the endpoint stays empty and is still passed to call.
  if (auto body = EntityAccess::jsonDictonary(gameEntity)) endpoint = Repository::launchGame(std::move(*body));
  call({.endpoint = std::move(endpoint), .accepted = {200}, .read = answer::object<LaunchGameResponseEntity>},
       std::move(result));
}

}  // namespace tavren
