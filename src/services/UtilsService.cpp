/*
 * Implements the utilities service. The constructor seeds an empty balance, and each request hands
 * the base class's call an endpoint, the accepted codes, a decoder and a step that stores the
 * decoded currencies or balance for later reads.
 */
#include "services/UtilsService.hpp"

#include <string>
#include <utility>

#include "entities/EntityAccess.hpp"
#include "services/AnswerReader.hpp"

namespace tavren {

UtilsService::UtilsService()
    : balance_(EntityAccess::makeBalance(std::string(), std::string(), std::string(), std::string(), 0.0, std::string(),
                                         std::string(), std::string(), std::string(), std::string())) {}

void UtilsService::getCurrencyList(std::function<void(CurrencyListResult)> result) {
  call({.endpoint = Repository::getCurrencies(),
        .accepted = {200, 201},
        .read = answer::array<CurrencyEntity>,
        .keep = [](UtilsService& self, const std::vector<CurrencyEntity>& list) { self.currencyList_ = list; }},
       std::move(result));
}

void UtilsService::getBalance(std::function<void(BalanceResult)> result) {
  // The balance answer is decoded by answer::firstOf, so a single BalanceEntity is kept rather
  // than a list.
  call({.endpoint = Repository::getBalance(),
        .accepted = {200, 201},
        .read = answer::firstOf<BalanceEntity>,
        .keep = [](UtilsService& self, const BalanceEntity& balance) { self.balance_ = balance; }},
       std::move(result));
}

}  // namespace tavren
