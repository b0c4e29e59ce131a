/*
 * Gives the game-launch request its JSON field table, builds the record from nine values, and
 * turns it into a JSON object. The object is built by encoding the record, dumping it and parsing
 * it back, so any failure yields absent.
 */
#include "tavren/entities/LaunchGameEntity.hpp"

#include <utility>

#include "entities/RecordCoding.hpp"

namespace tavren {

// Nine rows, in the same order as makeLaunchGame's parameters. is_mobile is a 64-bit integer, so
// decoding 1.0 gives 1, while true fails with the whole-number reason.
constexpr auto LaunchGameEntity::fieldTable() {
  using coding::field;
  return std::tuple{
      field("is_demo", &LaunchGameEntity::isDemo_),
      field("user_id", &LaunchGameEntity::userID_),
      field("game_id", &LaunchGameEntity::gameID_),
      field("provider_id", &LaunchGameEntity::providerID_),
      field("provider_slug", &LaunchGameEntity::providerSlug_),
      field("user_language", &LaunchGameEntity::userLanguage_),
      field("user_currency", &LaunchGameEntity::userCurrency_),
      field("lobby_url", &LaunchGameEntity::lobbyURL_),
      field("is_mobile", &LaunchGameEntity::isMobile_),
  };
}

TAVREN_RECORD_CODING(LaunchGameEntity)
TAVREN_RECORD_JSON_CONSTRUCTOR(LaunchGameEntity)
TAVREN_RECORD_JSON_TEXT(LaunchGameEntity)

LaunchGameEntity EntityAccess::makeLaunchGame(std::optional<bool> isDemo, std::optional<std::int64_t> userID,
                                              std::optional<std::string> gameID, std::optional<std::int64_t> providerID,
                                              std::optional<std::string> providerSlug,
                                              std::optional<std::string> userLanguage,
                                              std::optional<std::string> userCurrency,
                                              std::optional<std::string> lobbyURL,
                                              std::optional<std::int64_t> isMobile) {
  // Starts with every field absent and sets each one. The string parameters are taken by value and
  // moved in.
  LaunchGameEntity entity;
  entity.isDemo_ = isDemo;
  entity.userID_ = userID;
  entity.gameID_ = std::move(gameID);
  entity.providerID_ = providerID;
  entity.providerSlug_ = std::move(providerSlug);
  entity.userLanguage_ = std::move(userLanguage);
  entity.userCurrency_ = std::move(userCurrency);
  entity.lobbyURL_ = std::move(lobbyURL);
  entity.isMobile_ = isMobile;
  return entity;
}

// jsonDictionaryOf catches every exception, so this never throws.
std::optional<nlohmann::json> EntityAccess::jsonDictonary(const LaunchGameEntity& entity) noexcept {
  return coding::jsonDictionaryOf(entity);
}

}  // namespace tavren
