/*
 * Holds a player's profile, where every field may be absent, independently of the others. Outside
 * code obtains one only by decoding a JSON object, and encode writes back just the fields that are
 * set. EntityAccess, as a friend, is the one outside type that may reach the private default
 * constructor and the fields directly.
 */
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "tavren/TavrenSDKExport.hpp"

namespace tavren {

// Forward declaration so the class can name EntityAccess as its friend.
struct EntityAccess;

/// A player's profile as the backend sends it. Made only by decoding.
class TAVREN_SDK_EXPORT Player {
 public:
  /// Decodes a JSON object. Throws DecodingError naming the key path of the first misfit.
  explicit Player(const nlohmann::json& json);

  /// The set fields as a JSON object; absent fields are left out.
  nlohmann::json encode() const;

  // Each accessor returns a reference to the stored optional, valid only while this Player lives.
  // An absent value means the field was not set.
  const std::optional<std::string>& identifier() const noexcept { return identifier_; }
  const std::optional<std::string>& companyID() const noexcept { return companyID_; }
  const std::optional<std::string>& firstName() const noexcept { return firstName_; }
  const std::optional<std::string>& lastName() const noexcept { return lastName_; }
  const std::optional<std::string>& dateOfBirth() const noexcept { return dateOfBirth_; }
  const std::optional<std::string>& contactNumber() const noexcept { return contactNumber_; }
  const std::optional<std::string>& country() const noexcept { return country_; }
  const std::optional<std::string>& address() const noexcept { return address_; }
  const std::optional<std::string>& city() const noexcept { return city_; }
  const std::optional<std::string>& postCode() const noexcept { return postCode_; }
  const std::optional<std::string>& email() const noexcept { return email_; }
  const std::optional<std::string>& currencyID() const noexcept { return currencyID_; }
  // The flags are tri-state: absent is kept apart from false.
  const std::optional<bool>& offerEmail() const noexcept { return offerEmail_; }
  const std::optional<bool>& emailVerified() const noexcept { return emailVerified_; }
  const std::optional<bool>& idVerified() const noexcept { return idVerified_; }
  const std::optional<std::string>& createdAt() const noexcept { return createdAt_; }
  const std::optional<std::string>& updatedAt() const noexcept { return updatedAt_; }

 private:
  friend struct EntityAccess;

  // Private, so an empty Player cannot be made outside the class and EntityAccess.
  Player() = default;
  static constexpr auto fieldTable();

  // Dates and timestamps are kept as the text received, not parsed.
  std::optional<std::string> identifier_;
  std::optional<std::string> companyID_;
  std::optional<std::string> firstName_;
  std::optional<std::string> lastName_;
  std::optional<std::string> dateOfBirth_;
  std::optional<std::string> contactNumber_;
  std::optional<std::string> country_;
  std::optional<std::string> address_;
  std::optional<std::string> city_;
  std::optional<std::string> postCode_;
  std::optional<std::string> email_;
  std::optional<std::string> currencyID_;
  std::optional<bool> offerEmail_;
  std::optional<bool> emailVerified_;
  std::optional<bool> idVerified_;
  std::optional<std::string> createdAt_;
  std::optional<std::string> updatedAt_;
};

}  // namespace tavren
