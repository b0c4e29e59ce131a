#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "tavren/TavrenSDKExport.hpp"
#include "tavren/core/Bytes.hpp"
#include "tavren/core/TextEncoding.hpp"

namespace tavren {

struct EntityAccess;

/// One balance record of the player; its content shows only in its JSON forms.
class TAVREN_SDK_EXPORT BalanceEntity {
 public:
  /// Decodes a JSON object. Throws DecodingError naming the key path of the first misfit.
  explicit BalanceEntity(const nlohmann::json& json);

  /// The set fields as a JSON object; absent fields are left out.
  nlohmann::json encode() const;

  /// The compact JSON text as UTF-8 bytes.
  Bytes jsonData() const;

  /// The compact JSON text, or absent when its bytes are not valid in `encoding`.
  std::optional<std::string> jsonString(TextEncoding encoding) const;

 private:
  friend struct EntityAccess;

  BalanceEntity() = default;
  static constexpr auto fieldTable();

  std::optional<std::string> identifier_;
  std::optional<std::string> walletID_;
  std::optional<std::string> periodYear_;
  std::optional<std::string> periodMonth_;
  std::optional<double> amount_;
  std::optional<std::string> playerID_;
  std::optional<std::string> currencyID_;
  std::optional<std::string> alphabeticCode_;
  std::optional<std::string> createdAt_;
  std::optional<std::string> updatedAt_;
};

}  // namespace tavren
