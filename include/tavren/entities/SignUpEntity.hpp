#pragma once

#include <concepts>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "tavren/TavrenSDKExport.hpp"
#include "tavren/core/Bytes.hpp"
#include "tavren/core/TextEncoding.hpp"

namespace tavren {

struct EntityAccess;

/// What a new player enters to register.
class TAVREN_SDK_EXPORT SignUpEntity {
 public:
  /// The fifteen values in field order; leave out what is not set.
  struct Fields {
    std::optional<std::string> companyID = std::nullopt;
    std::optional<std::string> firstName = std::nullopt;
    std::optional<std::string> lastName = std::nullopt;
    std::optional<std::string> dateOfBirth = std::nullopt;
    std::optional<std::string> contactNumber = std::nullopt;
    std::optional<std::string> country = std::nullopt;
    std::optional<std::string> address = std::nullopt;
    std::optional<std::string> city = std::nullopt;
    std::optional<std::string> postCode = std::nullopt;
    std::optional<std::string> email = std::nullopt;
    std::optional<std::string> password = std::nullopt;
    std::optional<std::string> currencyID = std::nullopt;
    std::optional<bool> offerEmail = std::nullopt;
    std::optional<bool> emailVerified = std::nullopt;
    std::optional<bool> idVerified = std::nullopt;
  };

  /// Stores each value unchanged.
  explicit SignUpEntity(Fields fields);

  /// Decodes a JSON object. Throws DecodingError naming the key path of the first misfit.
  /// (A template only so that a braced list of fields is never taken for JSON.)
  template <class Json>
  requires std::same_as<Json, nlohmann::json>
  explicit SignUpEntity(const Json& json);

  /// The set fields as a JSON object; absent fields are left out.
  nlohmann::json encode() const;

  /// The compact JSON text as UTF-8 bytes. Throws nlohmann::json::type_error when a
  /// text field is not valid UTF-8.
  Bytes jsonData() const;

  /// The compact JSON text, or absent when its bytes are not valid in `encoding`.
  /// Throws as jsonData().
  std::optional<std::string> jsonString(TextEncoding encoding) const;

  /// The JSON text read back as one JSON object; absent on any failure, never throws.
  std::optional<nlohmann::json> jsonDictonary() const noexcept;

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
  const std::optional<std::string>& password() const noexcept { return password_; }
  const std::optional<std::string>& currencyID() const noexcept { return currencyID_; }
  const std::optional<bool>& offerEmail() const noexcept { return offerEmail_; }
  const std::optional<bool>& emailVerified() const noexcept { return emailVerified_; }
  const std::optional<bool>& idVerified() const noexcept { return idVerified_; }

 private:
  friend struct EntityAccess;

  SignUpEntity() = default;
  static constexpr auto fieldTable();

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
  std::optional<std::string> password_;
  std::optional<std::string> currencyID_;
  std::optional<bool> offerEmail_;
  std::optional<bool> emailVerified_;
  std::optional<bool> idVerified_;
};

}  // namespace tavren
