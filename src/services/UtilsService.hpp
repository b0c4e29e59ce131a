#pragma once

#include <memory>
#include <vector>

#include "services/ServiceDependencies.hpp"
#include "services/UtilsServiceDataSource.hpp"
#include "tavren/services/BaseService.hpp"

namespace tavren {

class UtilsService final : public BaseService,
                           public UtilsServiceDataSource,
                           public std::enable_shared_from_this<UtilsService> {
 public:
  UtilsService();

  UtilsServiceDependencies& dependencies() { return dependencies_; }
  /// The last answers decoded (main queue only).
  const std::vector<CurrencyEntity>& currencyList() const { return currencyList_; }
  const BalanceEntity& balance() const { return balance_; }

  void getCurrencyList(std::function<void(const CurrencyListResult&)> result) override;
  void getBalance(std::function<void(const BalanceResult&)> result) override;

 private:
  std::vector<CurrencyEntity> currencyList_;
  UtilsServiceDependencies dependencies_;
  BalanceEntity balance_;  // starts with nine empty texts and amount 0
};

}  // namespace tavren
