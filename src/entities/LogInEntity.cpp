#include "tavren/entities/LogInEntity.hpp"

#include "entities/EntityCoding.hpp"
#include "tavren/core/DomainError.hpp"

namespace tavren {

namespace {

nlohmann::json documentFromText(std::string_view text, TextEncoding encoding) {
  if (!coding::isRepresentable(text, encoding)) throw DomainError("JSONDecoding", 0);
  return coding::parseDocument(text);
}

}  // namespace

constexpr auto LogInEntity::fieldTable() {
  using coding::field;
  return std::tuple{
      field("token", &LogInEntity::token_),
      field("player", &LogInEntity::player_),
  };
}

LogInEntity::LogInEntity(const nlohmann::json& json) { coding::decodeOrThrow(json, *this); }

LogInEntity::LogInEntity(const Bytes& data) : LogInEntity(coding::parseDocument(data)) {}

LogInEntity::LogInEntity(std::string_view text, TextEncoding encoding)
    : LogInEntity(documentFromText(text, encoding)) {}

nlohmann::json LogInEntity::encode() const { return coding::encodeFields(*this, fieldTable()); }

Bytes LogInEntity::jsonData() const { return coding::jsonData(encode()); }

std::optional<std::string> LogInEntity::jsonString(TextEncoding encoding) const {
  return coding::jsonString(encode(), encoding);
}

bool EntityAccess::decode(const nlohmann::json& json, LogInEntity& record, DecodeFailure* failure) {
  return coding::decodeFields(json, record, LogInEntity::fieldTable(), failure);
}

}  // namespace tavren
