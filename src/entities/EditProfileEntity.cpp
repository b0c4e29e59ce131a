/*
 * Maps an edit-profile record's nineteen members to their JSON keys and applies the shared record
 * macros. It also defines jsonDictonary(), which hands the record to a coding helper.
 */
#include "tavren/entities/EditProfileEntity.hpp"

#include "entities/RecordCoding.hpp"

namespace tavren {

// Compared with SignUpEntity's fields, this table adds id, customer_id, gender, created_at and
// updated_at, and has no password.
constexpr auto EditProfileEntity::fieldTable() {
  using coding::field;
  return std::tuple{
      field("id", &EditProfileEntity::identifier_),
      field("company_id", &EditProfileEntity::companyID_),
      field("customer_id", &EditProfileEntity::customerID_),
      field("first_name", &EditProfileEntity::firstName_),
      field("last_name", &EditProfileEntity::lastName_),
      field("gender", &EditProfileEntity::gender_),
      field("date_of_birth", &EditProfileEntity::dateOfBirth_),
      field("contact_number", &EditProfileEntity::contactNumber_),
      field("country", &EditProfileEntity::country_),
      field("address", &EditProfileEntity::address_),
      field("city", &EditProfileEntity::city_),
      field("post_code", &EditProfileEntity::postCode_),
      field("email", &EditProfileEntity::email_),
      field("currency_id", &EditProfileEntity::currencyID_),
      field("offer_email", &EditProfileEntity::offerEmail_),
      field("email_verified", &EditProfileEntity::emailVerified_),
      field("id_verified", &EditProfileEntity::idVerified_),
      field("created_at", &EditProfileEntity::createdAt_),
      field("updated_at", &EditProfileEntity::updatedAt_),
  };
}

TAVREN_RECORD_CODING(EditProfileEntity)
TAVREN_RECORD_JSON_CONSTRUCTOR(EditProfileEntity)
TAVREN_RECORD_JSON_TEXT(EditProfileEntity)

std::optional<nlohmann::json> EditProfileEntity::jsonDictonary() const noexcept {
  // The function is declared noexcept, so the helper must report any failure as an absent value
  // rather than throw.
  return coding::jsonDictionaryOf(*this);
}

}  // namespace tavren
