/*
 * Maps a balance record's members to the backend's JSON keys and applies the shared record macros
 * to the class. EntityAccess, a friend, lets library code build a balance member by member and
 * read its amount without public setters. Every member is an optional string except amount, an
 * optional double.
 */
#include "tavren/entities/BalanceEntity.hpp"

#include <utility>

#include "entities/RecordCoding.hpp"

namespace tavren {

// Each entry pairs a backend key with a pointer to the private member it fills. The table lists
// ten keys, one per member set in makeBalance.
constexpr auto BalanceEntity::fieldTable() {
  using coding::field;
  return std::tuple{
      field("id", &BalanceEntity::identifier_),          field("wallet_id", &BalanceEntity::walletID_),
      field("period_year", &BalanceEntity::periodYear_), field("period_month", &BalanceEntity::periodMonth_),
      field("amount", &BalanceEntity::amount_),          field("player_id", &BalanceEntity::playerID_),
      field("currency_id", &BalanceEntity::currencyID_), field("alphabetic_code", &BalanceEntity::alphabeticCode_),
      field("created_at", &BalanceEntity::createdAt_),   field("updated_at", &BalanceEntity::updatedAt_),
  };
}

TAVREN_RECORD_CODING(BalanceEntity)
TAVREN_RECORD_JSON_CONSTRUCTOR(BalanceEntity)
TAVREN_RECORD_JSON_TEXT(BalanceEntity)

BalanceEntity EntityAccess::makeBalance(std::optional<std::string> identifier, std::optional<std::string> walletID,
                                        std::optional<std::string> periodYear, std::optional<std::string> periodMonth,
                                        std::optional<double> amount, std::optional<std::string> playerID,
                                        std::optional<std::string> currencyID,
                                        std::optional<std::string> alphabeticCode, std::optional<std::string> createdAt,
                                        std::optional<std::string> updatedAt) {
  BalanceEntity entity;
  // Each argument is moved into its matching member, so an absent argument leaves that member
  // absent.
  entity.identifier_ = std::move(identifier);
  entity.walletID_ = std::move(walletID);
  entity.periodYear_ = std::move(periodYear);
  entity.periodMonth_ = std::move(periodMonth);
  // The amount is a plain optional double, so it is copied rather than moved.
  entity.amount_ = amount;
  entity.playerID_ = std::move(playerID);
  entity.currencyID_ = std::move(currencyID);
  entity.alphabeticCode_ = std::move(alphabeticCode);
  entity.createdAt_ = std::move(createdAt);
  entity.updatedAt_ = std::move(updatedAt);
  return entity;
}

// The reference points into `balance` and stays valid only while that record lives.
const std::optional<double>& EntityAccess::amount(const BalanceEntity& balance) noexcept { return balance.amount_; }

}  // namespace tavren
