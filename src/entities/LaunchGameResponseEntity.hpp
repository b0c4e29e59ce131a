#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavren {

struct EntityAccess;

/// The game-launch answer's payload.
class LaunchGameResponseEntity {
 public:
  /// Decodes a JSON object. Throws DecodingError naming the key path of the first misfit.
  explicit LaunchGameResponseEntity(const nlohmann::json& json);

  /// The set fields as a JSON object; absent fields are left out.
  nlohmann::json encode() const;

  const std::optional<std::int64_t>& userID() const noexcept { return userID_; }
  const std::optional<std::string>& gameID() const noexcept { return gameID_; }
  const std::optional<std::string>& gameToken() const noexcept { return gameToken_; }
  const std::optional<std::string>& playForReal() const noexcept { return playForReal_; }
  const std::optional<std::string>& playForFun() const noexcept { return playForFun_; }
  const std::optional<std::string>& sessionIDToken() const noexcept { return sessionIDToken_; }

 private:
  friend struct EntityAccess;

  LaunchGameResponseEntity() = default;
  static constexpr auto fieldTable();

  std::optional<std::int64_t> userID_;
  std::optional<std::string> gameID_;
  std::optional<std::string> gameToken_;
  std::optional<std::string> playForReal_;
  std::optional<std::string> playForFun_;
  std::optional<std::string> sessionIDToken_;
};

}  // namespace tavren
