#include "entities/LaunchGameResponseEntity.hpp"

#include "entities/EntityCoding.hpp"

namespace tavren {

constexpr auto LaunchGameResponseEntity::fieldTable() {
  using coding::field;
  return std::tuple{
      field("user_id", &LaunchGameResponseEntity::userID_),
      field("game_id", &LaunchGameResponseEntity::gameID_),
      field("game_token", &LaunchGameResponseEntity::gameToken_),
      field("play_for_real", &LaunchGameResponseEntity::playForReal_),
      field("play_for_fun", &LaunchGameResponseEntity::playForFun_),
      field("session_id_token", &LaunchGameResponseEntity::sessionIDToken_),
  };
}

LaunchGameResponseEntity::LaunchGameResponseEntity(const nlohmann::json& json) { coding::decodeOrThrow(json, *this); }

nlohmann::json LaunchGameResponseEntity::encode() const { return coding::encodeFields(*this, fieldTable()); }

bool EntityAccess::decode(const nlohmann::json& json, LaunchGameResponseEntity& record, DecodeFailure* failure) {
  return coding::decodeFields(json, record, LaunchGameResponseEntity::fieldTable(), failure);
}

}  // namespace tavren
