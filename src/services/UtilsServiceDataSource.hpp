/*
 * Declares the abstract utilities source that UtilsService implements: a currency-list request and
 * a balance request. Each reports through a callback either the decoded entities or a
 * UtilsServiceError.
 */
#pragma once

#include <functional>
#include <vector>

#include "services/ServiceError.hpp"
#include "tavren/core/Result.hpp"
#include "tavren/entities/BalanceEntity.hpp"
#include "tavren/entities/CurrencyEntity.hpp"

namespace tavren {

class UtilsServiceDataSource {
 public:
  using CurrencyListResult = Result<std::vector<CurrencyEntity>, UtilsServiceError>;
  using BalanceResult = Result<BalanceEntity, UtilsServiceError>;

  virtual ~UtilsServiceDataSource() = default;
  virtual void getCurrencyList(std::function<void(CurrencyListResult)> result) = 0;
  virtual void getBalance(std::function<void(BalanceResult)> result) = 0;
};

}  // namespace tavren
