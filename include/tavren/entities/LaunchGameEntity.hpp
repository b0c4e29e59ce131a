#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "tavren/TavrenSDKExport.hpp"
#include "tavren/core/Bytes.hpp"
#include "tavren/core/TextEncoding.hpp"

namespace tavren {

struct EntityAccess;

/// The content of a game-launch request. Hosts get it by decoding; the library makes it from its nine values.
class TAVREN_SDK_EXPORT LaunchGameEntity {
 public:
  /// Decodes a JSON object. Throws DecodingError naming the key path of the first misfit.
  explicit LaunchGameEntity(const nlohmann::json& json);

  /// The set fields as a JSON object; absent fields are left out.
  nlohmann::json encode() const;

  /// The compact JSON text as UTF-8 bytes.
  Bytes jsonData() const;

  /// The compact JSON text, or absent when its bytes are not valid in `encoding`.
  std::optional<std::string> jsonString(TextEncoding encoding) const;

  const std::optional<bool>& isDemo() const noexcept { return isDemo_; }
  const std::optional<std::int64_t>& userID() const noexcept { return userID_; }
  const std::optional<std::string>& gameID() const noexcept { return gameID_; }
  const std::optional<std::int64_t>& providerID() const noexcept { return providerID_; }
  const std::optional<std::string>& providerSlug() const noexcept { return providerSlug_; }
  const std::optional<std::string>& userLanguage() const noexcept { return userLanguage_; }
  const std::optional<std::string>& userCurrency() const noexcept { return userCurrency_; }
  const std::optional<std::string>& lobbyURL() const noexcept { return lobbyURL_; }
  const std::optional<std::int64_t>& isMobile() const noexcept { return isMobile_; }

 private:
  friend struct EntityAccess;

  LaunchGameEntity() = default;
  static constexpr auto fieldTable();

  std::optional<bool> isDemo_;
  std::optional<std::int64_t> userID_;
  std::optional<std::string> gameID_;
  std::optional<std::int64_t> providerID_;
  std::optional<std::string> providerSlug_;
  std::optional<std::string> userLanguage_;
  std::optional<std::string> userCurrency_;
  std::optional<std::string> lobbyURL_;
  std::optional<std::int64_t> isMobile_;
};

}  // namespace tavren
