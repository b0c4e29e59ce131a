#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace simdjson::dom {
class element;
}

namespace tavren {

class Player;
class LogInEntity;
class SignUpEntity;
class EditProfileEntity;
class GameEntity;
class LaunchGameEntity;
class LaunchGameResponseEntity;
class BalanceEntity;
class CurrencyEntity;
struct DecodeFailure;

/// The library's own way into the records: non-throwing decoding, the field
/// tables, and the makers and readers hosts do not get. Every record
/// befriends this struct.
struct EntityAccess {
  /// Decodes `json` into `record`, which must be blank. Returns false at the
  /// first misfit and then, when `failure` is given, says where. Throws only
  /// on allocation failure.
  static bool decode(const nlohmann::json& json, Player& record, DecodeFailure* failure);
  static bool decode(const nlohmann::json& json, LogInEntity& record, DecodeFailure* failure);
  static bool decode(const nlohmann::json& json, SignUpEntity& record, DecodeFailure* failure);
  static bool decode(const nlohmann::json& json, EditProfileEntity& record, DecodeFailure* failure);
  static bool decode(const nlohmann::json& json, GameEntity& record, DecodeFailure* failure);
  static bool decode(const nlohmann::json& json, LaunchGameEntity& record, DecodeFailure* failure);
  static bool decode(const nlohmann::json& json, LaunchGameResponseEntity& record, DecodeFailure* failure);
  static bool decode(const nlohmann::json& json, BalanceEntity& record, DecodeFailure* failure);
  static bool decode(const nlohmann::json& json, CurrencyEntity& record, DecodeFailure* failure);

  /// The same, from a value of a simdjson document (FastCoding.hpp). A name of
  /// its own: nlohmann::json converts to almost anything in overload resolution.
  static bool decodeFast(const simdjson::dom::element& json, Player& record, DecodeFailure* failure);
  static bool decodeFast(const simdjson::dom::element& json, LogInEntity& record, DecodeFailure* failure);
  static bool decodeFast(const simdjson::dom::element& json, SignUpEntity& record, DecodeFailure* failure);
  static bool decodeFast(const simdjson::dom::element& json, EditProfileEntity& record, DecodeFailure* failure);
  static bool decodeFast(const simdjson::dom::element& json, GameEntity& record, DecodeFailure* failure);
  static bool decodeFast(const simdjson::dom::element& json, LaunchGameEntity& record, DecodeFailure* failure);
  static bool decodeFast(const simdjson::dom::element& json, LaunchGameResponseEntity& record, DecodeFailure* failure);
  static bool decodeFast(const simdjson::dom::element& json, BalanceEntity& record, DecodeFailure* failure);
  static bool decodeFast(const simdjson::dom::element& json, CurrencyEntity& record, DecodeFailure* failure);

  /// A record with every field absent.
  template <class R>
  static R blank() {
    return R();
  }

  /// The game-launch request record, from its nine values in field order.
  static LaunchGameEntity makeLaunchGame(std::optional<bool> isDemo, std::optional<std::int64_t> userID,
                                         std::optional<std::string> gameID, std::optional<std::int64_t> providerID,
                                         std::optional<std::string> providerSlug,
                                         std::optional<std::string> userLanguage,
                                         std::optional<std::string> userCurrency, std::optional<std::string> lobbyURL,
                                         std::optional<std::int64_t> isMobile);

  /// The game-launch request body as a JSON object; absent on any failure.
  static std::optional<nlohmann::json> jsonDictonary(const LaunchGameEntity& entity) noexcept;

  /// A balance record from its ten values in field order.
  static BalanceEntity makeBalance(std::optional<std::string> identifier, std::optional<std::string> walletID,
                                   std::optional<std::string> periodYear, std::optional<std::string> periodMonth,
                                   std::optional<double> amount, std::optional<std::string> playerID,
                                   std::optional<std::string> currencyID, std::optional<std::string> alphabeticCode,
                                   std::optional<std::string> createdAt, std::optional<std::string> updatedAt);

  static const std::optional<double>& amount(const BalanceEntity& balance) noexcept;
};

}  // namespace tavren
