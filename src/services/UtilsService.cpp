#include "services/UtilsService.hpp"

#include <string>
#include <utility>

#include "entities/EntityAccess.hpp"
#include "services/AnswerReader.hpp"

namespace tavren {

UtilsService::UtilsService()
    : balance_(EntityAccess::makeBalance(std::string(), std::string(), std::string(), std::string(), 0.0,
                                         std::string(), std::string(), std::string(), std::string(),
                                         std::string())) {}

void UtilsService::getCurrencyList(std::function<void(CurrencyListResult)> result) {
  call(shared_from_this(), Repository::getCurrencies(), &NetworkProvider::getCurrencyList, {200, 201},
       &DataDomainMapperProvider::utilsError, answer::array<CurrencyEntity>,
       [](UtilsService& self, const std::vector<CurrencyEntity>& list) { self.currencyList_ = list; },
       std::move(result));
}

void UtilsService::getBalance(std::function<void(BalanceResult)> result) {
  call(shared_from_this(), Repository::getBalance(), &NetworkProvider::getBalance, {200, 201},
       &DataDomainMapperProvider::utilsError, answer::firstOf<BalanceEntity>,
       [](UtilsService& self, const BalanceEntity& balance) { self.balance_ = balance; }, std::move(result));
}

}  // namespace tavren
