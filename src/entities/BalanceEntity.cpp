#include "tavren/entities/BalanceEntity.hpp"

#include <utility>

#include "entities/EntityCoding.hpp"

namespace tavren {

constexpr auto BalanceEntity::fieldTable() {
  using coding::field;
  return std::tuple{
      field("id", &BalanceEntity::identifier_),
      field("wallet_id", &BalanceEntity::walletID_),
      field("period_year", &BalanceEntity::periodYear_),
      field("period_month", &BalanceEntity::periodMonth_),
      field("amount", &BalanceEntity::amount_),
      field("player_id", &BalanceEntity::playerID_),
      field("currency_id", &BalanceEntity::currencyID_),
      field("alphabetic_code", &BalanceEntity::alphabeticCode_),
      field("created_at", &BalanceEntity::createdAt_),
      field("updated_at", &BalanceEntity::updatedAt_),
  };
}

BalanceEntity::BalanceEntity(const nlohmann::json& json) { coding::decodeOrThrow(json, *this); }

nlohmann::json BalanceEntity::encode() const { return coding::encodeFields(*this, fieldTable()); }

Bytes BalanceEntity::jsonData() const { return coding::jsonData(encode()); }

std::optional<std::string> BalanceEntity::jsonString(TextEncoding encoding) const {
  return coding::jsonString(encode(), encoding);
}

bool EntityAccess::decode(const nlohmann::json& json, BalanceEntity& record, DecodeFailure* failure) {
  return coding::decodeFields(json, record, BalanceEntity::fieldTable(), failure);
}

BalanceEntity EntityAccess::makeBalance(std::optional<std::string> identifier, std::optional<std::string> walletID,
                                        std::optional<std::string> periodYear, std::optional<std::string> periodMonth,
                                        std::optional<double> amount, std::optional<std::string> playerID,
                                        std::optional<std::string> currencyID,
                                        std::optional<std::string> alphabeticCode, std::optional<std::string> createdAt,
                                        std::optional<std::string> updatedAt) {
  BalanceEntity entity;
  entity.identifier_ = std::move(identifier);
  entity.walletID_ = std::move(walletID);
  entity.periodYear_ = std::move(periodYear);
  entity.periodMonth_ = std::move(periodMonth);
  entity.amount_ = amount;
  entity.playerID_ = std::move(playerID);
  entity.currencyID_ = std::move(currencyID);
  entity.alphabeticCode_ = std::move(alphabeticCode);
  entity.createdAt_ = std::move(createdAt);
  entity.updatedAt_ = std::move(updatedAt);
  return entity;
}

const std::optional<double>& EntityAccess::amount(const BalanceEntity& balance) noexcept { return balance.amount_; }

}  // namespace tavren
