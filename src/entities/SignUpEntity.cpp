/*
 * Defines the sign-up record's key table, its generated decoding, encode() and JSON text output.
 * It can be built from a Fields value whose members are moved into place, or from a JSON object
 * through a constructor limited to nlohmann::json. Whichever way the record is built, it is
 * written back out through the same table.
 */
#include "tavren/entities/SignUpEntity.hpp"

#include <utility>

#include "entities/RecordCoding.hpp"

namespace tavren {

// Fifteen keys: unlike Player there is no id and no timestamps, but there is a password.
constexpr auto SignUpEntity::fieldTable() {
  using coding::field;
  return std::tuple{
      field("company_id", &SignUpEntity::companyID_),
      field("first_name", &SignUpEntity::firstName_),
      field("last_name", &SignUpEntity::lastName_),
      field("date_of_birth", &SignUpEntity::dateOfBirth_),
      field("contact_number", &SignUpEntity::contactNumber_),
      field("country", &SignUpEntity::country_),
      field("address", &SignUpEntity::address_),
      field("city", &SignUpEntity::city_),
      field("post_code", &SignUpEntity::postCode_),
      field("email", &SignUpEntity::email_),
      field("password", &SignUpEntity::password_),
      field("currency_id", &SignUpEntity::currencyID_),
      field("offer_email", &SignUpEntity::offerEmail_),
      field("email_verified", &SignUpEntity::emailVerified_),
      field("id_verified", &SignUpEntity::idVerified_),
  };
}

// No TAVREN_RECORD_JSON_CONSTRUCTOR here, because the JSON constructor is the constrained template
// defined below.
TAVREN_RECORD_CODING(SignUpEntity)
TAVREN_RECORD_JSON_TEXT(SignUpEntity)

SignUpEntity::SignUpEntity(Fields fields)
    : companyID_(std::move(fields.companyID)),
      firstName_(std::move(fields.firstName)),
      lastName_(std::move(fields.lastName)),
      dateOfBirth_(std::move(fields.dateOfBirth)),
      contactNumber_(std::move(fields.contactNumber)),
      country_(std::move(fields.country)),
      address_(std::move(fields.address)),
      city_(std::move(fields.city)),
      postCode_(std::move(fields.postCode)),
      email_(std::move(fields.email)),
      password_(std::move(fields.password)),
      currencyID_(std::move(fields.currencyID)),
      offerEmail_(fields.offerEmail),
      emailVerified_(fields.emailVerified),
      idVerified_(fields.idVerified) {}

// The requires-clause admits only nlohmann::json itself, so types that merely convert to JSON do
// not select this constructor; decoding goes through decodeOrThrow as in the macro constructors.
template <class Json>
requires std::same_as<Json, nlohmann::json> SignUpEntity::SignUpEntity(const Json& json) {
  coding::decodeOrThrow(json, *this);
}

// The template body lives only in this source, so this explicit instantiation is the one form
// other sources can link against.
template SignUpEntity::SignUpEntity(const nlohmann::json& json);

// Forwards to jsonDictionaryOf; because the method is noexcept, an exception escaping that call
// would terminate the program.
std::optional<nlohmann::json> SignUpEntity::jsonDictonary() const noexcept { return coding::jsonDictionaryOf(*this); }

}  // namespace tavren
