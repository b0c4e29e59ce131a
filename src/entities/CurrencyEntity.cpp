/*
 * Maps a currency record's eight members to their JSON keys, then applies the shared record macros
 * for coding, construction from JSON and JSON text.
 */
#include "tavren/entities/CurrencyEntity.hpp"

#include "entities/RecordCoding.hpp"

namespace tavren {

// Each entry pairs a backend key with a pointer to the private member it fills.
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

TAVREN_RECORD_CODING(CurrencyEntity)
TAVREN_RECORD_JSON_CONSTRUCTOR(CurrencyEntity)
TAVREN_RECORD_JSON_TEXT(CurrencyEntity)

}  // namespace tavren
