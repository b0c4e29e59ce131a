#pragma once

#include <vector>

#include "services/BackendService.hpp"
#include "services/ServiceDependencies.hpp"
#include "services/UtilsServiceDataSource.hpp"

namespace tavren {

class UtilsService final : public BackendService<UtilsService, UtilsServiceDataSource, UtilsServiceDependencies> {
 public:
  UtilsService();

  /// The last answers decoded (main queue only).
  const std::vector<CurrencyEntity>& currencyList() const { return currencyList_; }
  const BalanceEntity& balance() const { return balance_; }

  void getCurrencyList(std::function<void(CurrencyListResult)> result) override;
  void getBalance(std::function<void(BalanceResult)> result) override;

 private:
  std::vector<CurrencyEntity> currencyList_;
  BalanceEntity balance_;  // starts with nine empty texts and amount 0
};

}  // namespace tavren
