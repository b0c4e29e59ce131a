/*
 * Gives the game record its JSON field table, which the shared coding templates walk in order.
 * Decoding stops at the first misfit. Encoding writes only the fields that are set.
 */
#include "tavren/entities/GameEntity.hpp"

#include "entities/RecordCoding.hpp"

namespace tavren {

// Sixteen rows. A key that is missing or null leaves its member absent. Some keys differ from
// their member names: "id" fills identifier_ and "description" fills gameEntityDescription_.
constexpr auto GameEntity::fieldTable() {
  using coding::field;
  return std::tuple{
      field("id", &GameEntity::identifier_),
      field("slug", &GameEntity::slug_),
      field("game_id", &GameEntity::gameID_),
      field("name", &GameEntity::name_),
      field("image", &GameEntity::image_),
      field("type", &GameEntity::type_),
      field("description", &GameEntity::gameEntityDescription_),
      field("is_desktop", &GameEntity::isDesktop_),
      field("is_mobile", &GameEntity::isMobile_),
      field("is_new", &GameEntity::isNew_),
      field("free_games_support", &GameEntity::freeGamesSupport_),
      field("rank", &GameEntity::rank_),
      field("provider_id", &GameEntity::providerID_),
      field("provider_name", &GameEntity::providerName_),
      field("provider_slug", &GameEntity::providerSlug_),
      field("is_favorite", &GameEntity::isFavorite_),
  };
}

TAVREN_RECORD_CODING(GameEntity)
TAVREN_RECORD_JSON_CONSTRUCTOR(GameEntity)
TAVREN_RECORD_JSON_TEXT(GameEntity)

}  // namespace tavren
