#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "tavren/TavrenSDKExport.hpp"
#include "tavren/core/Bytes.hpp"
#include "tavren/core/TextEncoding.hpp"

namespace tavren {

struct EntityAccess;

/// A player profile record; its content shows only in its JSON forms.
class TAVREN_SDK_EXPORT EditProfileEntity {
 public:
  /// Decodes a JSON object. Throws DecodingError naming the key path of the first misfit.
  explicit EditProfileEntity(const nlohmann::json& json);

  /// The set fields as a JSON object; absent fields are left out.
  nlohmann::json encode() const;

  /// The compact JSON text as UTF-8 bytes.
  Bytes jsonData() const;

  /// The compact JSON text, or absent when its bytes are not valid in `encoding`.
  std::optional<std::string> jsonString(TextEncoding encoding) const;

  /// The JSON text read back as one JSON object; absent on any failure, never throws.
  std::optional<nlohmann::json> jsonDictonary() const noexcept;

 private:
  friend struct EntityAccess;

  EditProfileEntity() = default;
  static constexpr auto fieldTable();

  std::optional<std::string> identifier_;
  std::optional<std::string> companyID_;
  std::optional<std::string> customerID_;
  std::optional<std::string> firstName_;
  std::optional<std::string> lastName_;
  std::optional<std::string> gender_;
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
