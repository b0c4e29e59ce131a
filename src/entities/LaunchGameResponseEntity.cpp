/*
 * Gives the launch response record its six-row JSON field table, which decoding walks in order.
 * Missing or null keys leave their members absent.
 */
#include "entities/LaunchGameResponseEntity.hpp"

#include "entities/RecordCoding.hpp"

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

TAVREN_RECORD_CODING(LaunchGameResponseEntity)
TAVREN_RECORD_JSON_CONSTRUCTOR(LaunchGameResponseEntity)

}  // namespace tavren
