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

/// One entry of the games catalogue. Made only by decoding.
class TAVREN_SDK_EXPORT GameEntity {
 public:
  /// Decodes a JSON object. Throws DecodingError naming the key path of the first misfit.
  explicit GameEntity(const nlohmann::json& json);

  /// The set fields as a JSON object; absent fields are left out.
  nlohmann::json encode() const;

  /// The compact JSON text as UTF-8 bytes.
  Bytes jsonData() const;

  /// The compact JSON text, or absent when its bytes are not valid in `encoding`.
  std::optional<std::string> jsonString(TextEncoding encoding) const;

  const std::optional<std::int64_t>& identifier() const noexcept { return identifier_; }
  const std::optional<std::string>& slug() const noexcept { return slug_; }
  const std::optional<std::string>& gameID() const noexcept { return gameID_; }
  const std::optional<std::string>& name() const noexcept { return name_; }
  const std::optional<std::string>& image() const noexcept { return image_; }
  const std::optional<std::string>& type() const noexcept { return type_; }
  const std::optional<std::string>& gameEntityDescription() const noexcept { return gameEntityDescription_; }
  const std::optional<bool>& isDesktop() const noexcept { return isDesktop_; }
  const std::optional<bool>& isMobile() const noexcept { return isMobile_; }
  const std::optional<bool>& isNew() const noexcept { return isNew_; }
  const std::optional<bool>& freeGamesSupport() const noexcept { return freeGamesSupport_; }
  const std::optional<std::int64_t>& rank() const noexcept { return rank_; }
  const std::optional<std::int64_t>& providerID() const noexcept { return providerID_; }
  const std::optional<std::string>& providerName() const noexcept { return providerName_; }
  const std::optional<std::string>& providerSlug() const noexcept { return providerSlug_; }
  const std::optional<bool>& isFavorite() const noexcept { return isFavorite_; }

 private:
  friend struct EntityAccess;

  GameEntity() = default;
  static constexpr auto fieldTable();

  std::optional<std::int64_t> identifier_;
  std::optional<std::string> slug_;
  std::optional<std::string> gameID_;
  std::optional<std::string> name_;
  std::optional<std::string> image_;
  std::optional<std::string> type_;
  std::optional<std::string> gameEntityDescription_;
  std::optional<bool> isDesktop_;
  std::optional<bool> isMobile_;
  std::optional<bool> isNew_;
  std::optional<bool> freeGamesSupport_;
  std::optional<std::int64_t> rank_;
  std::optional<std::int64_t> providerID_;
  std::optional<std::string> providerName_;
  std::optional<std::string> providerSlug_;
  std::optional<bool> isFavorite_;
};

}  // namespace tavren
