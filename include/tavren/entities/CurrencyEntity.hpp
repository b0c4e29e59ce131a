#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "tavren/TavrenSDKExport.hpp"
#include "tavren/core/Bytes.hpp"
#include "tavren/core/TextEncoding.hpp"

namespace tavren {

struct EntityAccess;

/// One currency the backend offers. Made only by decoding.
class TAVREN_SDK_EXPORT CurrencyEntity {
 public:
  /// Decodes a JSON object. Throws DecodingError naming the key path of the first misfit.
  explicit CurrencyEntity(const nlohmann::json& json);

  /// The set fields as a JSON object; absent fields are left out.
  nlohmann::json encode() const;

  /// The compact JSON text as UTF-8 bytes.
  Bytes jsonData() const;

  /// The compact JSON text, or absent when its bytes are not valid in `encoding`.
  std::optional<std::string> jsonString(TextEncoding encoding) const;

  const std::optional<std::string>& identifier() const noexcept { return identifier_; }
  const std::optional<std::string>& numericCode() const noexcept { return numericCode_; }
  const std::optional<std::string>& alphabeticCode() const noexcept { return alphabeticCode_; }
  const std::optional<std::string>& countryInstitution() const noexcept { return countryInstitution_; }
  const std::optional<std::string>& denomination() const noexcept { return denomination_; }
  const std::optional<std::string>& minorUnit() const noexcept { return minorUnit_; }
  const std::optional<std::string>& createdAt() const noexcept { return createdAt_; }
  const std::optional<std::string>& updatedAt() const noexcept { return updatedAt_; }

 private:
  friend struct EntityAccess;

  CurrencyEntity() = default;
  static constexpr auto fieldTable();

  std::optional<std::string> identifier_;
  std::optional<std::string> numericCode_;
  std::optional<std::string> alphabeticCode_;
  std::optional<std::string> countryInstitution_;
  std::optional<std::string> denomination_;
  std::optional<std::string> minorUnit_;
  std::optional<std::string> createdAt_;
  std::optional<std::string> updatedAt_;
};

}  // namespace tavren
