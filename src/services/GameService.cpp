#include "services/GameService.hpp"

#include <utility>

#include "entities/EntityAccess.hpp"
#include "network/Repository.hpp"
#include "services/ResponseEnvelope.hpp"
#include "services/ResponseStatus.hpp"
#include "services/ServiceDelivery.hpp"

namespace tavren {
namespace {

using GameListResult = GameServiceDataSource::GameListResult;
using LaunchGameResult = GameServiceDataSource::LaunchGameResult;

bool acceptsPayload(ResponseStatus statusClass) {
  return statusClass == ResponseStatus::ok || statusClass == ResponseStatus::created;
}

}  // namespace

void GameService::getGameList(std::int64_t pageNumber, std::function<void(const GameListResult&)> result) {
  const std::optional<URLRequest> request = Repository::getGamesList(pageNumber).buildURLRequest();
  if (!request) {
    result(GameListResult::failure(GameServiceError::createURLError("Error creating URL")));
    return;
  }
  dependencies_.network()->getGameList(
      *request, [self = shared_from_this(), result = std::move(result)](std::optional<std::int64_t> status,
                                                                         std::optional<Bytes> body) {
        if (!status) return deliverOnMain(result, GameListResult::failure(GameServiceError::createURLError("Error")));
        const ResponseStatus statusClass = classify(*status);
        if (acceptsPayload(statusClass)) {
          const std::optional<nlohmann::json> payload = extractResultValue(body);
          if (payload && payload->is_array()) {
            self->gameList_ = decodeElements<GameEntity>(*payload);
            return deliverOnMain(result, GameListResult::success(self->gameList_));
          }
        }
        deliverOnMain(result, GameListResult::failure(self->dependencies_.dataDomainMapper()->gameError(statusClass)));
      });
}

void GameService::launchGame(const LaunchGameEntity& gameEntity, std::function<void(const LaunchGameResult&)> result) {
  std::optional<nlohmann::json> body = EntityAccess::jsonDictonary(gameEntity);
  std::optional<URLRequest> request;
  if (body) request = Repository::launchGame(std::move(*body)).buildURLRequest();
  if (!request) {
    result(LaunchGameResult::failure(GameServiceError::createURLError("Error creating URL")));
    return;
  }
  dependencies_.network()->launchGame(
      *request, [self = shared_from_this(), result = std::move(result)](std::optional<std::int64_t> status,
                                                                         std::optional<Bytes> body) {
        if (!status) return deliverOnMain(result, LaunchGameResult::failure(GameServiceError::createURLError("Error")));
        // Only the class 200 launches, and only with a "result" object that decodes.
        const ResponseStatus statusClass = classify(*status);
        if (statusClass == ResponseStatus::ok) {
          const std::optional<nlohmann::json> payload = extractResultValue(body);
          if (payload && payload->is_object()) {
            if (auto entity = tryDecode<LaunchGameResponseEntity>(*payload)) {
              return deliverOnMain(result, LaunchGameResult::success(std::move(*entity)));
            }
          }
        }
        deliverOnMain(result,
                      LaunchGameResult::failure(self->dependencies_.dataDomainMapper()->gameError(statusClass)));
      });
}

}  // namespace tavren
