/*
 * Pairs the player record's seventeen JSON keys with its members, and lets the shared record
 * macros generate decoding for both readers, encode() and the throwing JSON constructor; unlike
 * the log-in record it offers no JSON text output.
 */
#include "tavren/entities/Player.hpp"

#include "entities/RecordCoding.hpp"

namespace tavren {

// Decoding and encode() both read this one table, so renaming a key here changes what is accepted
// and what is written alike.
constexpr auto Player::fieldTable() {
  using coding::field;
  return std::tuple{
      field("id", &Player::identifier_),
      field("company_id", &Player::companyID_),
      field("first_name", &Player::firstName_),
      field("last_name", &Player::lastName_),
      field("date_of_birth", &Player::dateOfBirth_),
      field("contact_number", &Player::contactNumber_),
      field("country", &Player::country_),
      field("address", &Player::address_),
      field("city", &Player::city_),
      field("post_code", &Player::postCode_),
      field("email", &Player::email_),
      field("currency_id", &Player::currencyID_),
      field("offer_email", &Player::offerEmail_),
      field("email_verified", &Player::emailVerified_),
      field("id_verified", &Player::idVerified_),
      field("created_at", &Player::createdAt_),
      field("updated_at", &Player::updatedAt_),
  };
}

TAVREN_RECORD_CODING(Player)
TAVREN_RECORD_JSON_CONSTRUCTOR(Player)

}  // namespace tavren
