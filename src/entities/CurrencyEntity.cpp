#include "tavren/entities/CurrencyEntity.hpp"

#include "entities/EntityCoding.hpp"

namespace tavren {

constexpr auto CurrencyEntity::fieldTable() {
  using coding::field;
  return std::tuple{
      field("id", &CurrencyEntity::identifier_),
      field("numeric_code", &CurrencyEntity::numericCode_),
      field("alphabetic_code", &CurrencyEntity::alphabeticCode_),
      field("country_institution", &CurrencyEntity::countryInstitution_),
      field("denomination", &CurrencyEntity::denomination_),
      field("minor_unit", &CurrencyEntity::minorUnit_),
      field("created_at", &CurrencyEntity::createdAt_),
      field("updated_at", &CurrencyEntity::updatedAt_),
  };
}

CurrencyEntity::CurrencyEntity(const nlohmann::json& json) { coding::decodeOrThrow(json, *this); }

nlohmann::json CurrencyEntity::encode() const { return coding::encodeFields(*this, fieldTable()); }

Bytes CurrencyEntity::jsonData() const { return coding::jsonData(encode()); }

std::optional<std::string> CurrencyEntity::jsonString(TextEncoding encoding) const {
  return coding::jsonString(encode(), encoding);
}

bool EntityAccess::decode(const nlohmann::json& json, CurrencyEntity& record, DecodeFailure* failure) {
  return coding::decodeFields(json, record, CurrencyEntity::fieldTable(), failure);
}

}  // namespace tavren
