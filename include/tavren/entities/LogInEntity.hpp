#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "tavren/TavrenSDKExport.hpp"
#include "tavren/core/Bytes.hpp"
#include "tavren/core/TextEncoding.hpp"
#include "tavren/entities/Player.hpp"

namespace tavren {

struct EntityAccess;

/// The log-in answer's payload: the player's token and profile.
class TAVREN_SDK_EXPORT LogInEntity {
 public:
  /// Decodes a JSON object. Throws DecodingError naming the key path of the first misfit.
  explicit LogInEntity(const nlohmann::json& json);

  /// Parses and decodes JSON text given as bytes. Throws DecodingError.
  explicit LogInEntity(const Bytes& data);

  /// Decodes JSON text. Throws DomainError("JSONDecoding", 0) when `text` cannot be
  /// written in `encoding`, before any parsing; otherwise as the bytes constructor.
  LogInEntity(std::string_view text, TextEncoding encoding);

  /// The set fields as a JSON object; absent fields are left out.
  nlohmann::json encode() const;

  /// The compact JSON text as UTF-8 bytes.
  Bytes jsonData() const;

  /// The compact JSON text, or absent when its bytes are not valid in `encoding`.
  std::optional<std::string> jsonString(TextEncoding encoding) const;

  const std::optional<std::string>& token() const noexcept { return token_; }
  const std::optional<Player>& player() const noexcept { return player_; }

 private:
  friend struct EntityAccess;

  LogInEntity() = default;
  static constexpr auto fieldTable();

  std::optional<std::string> token_;
  std::optional<Player> player_;
};

}  // namespace tavren
