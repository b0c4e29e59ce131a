#include "tavren/usecases/UtilsUseCase.hpp"

#include <functional>
#include <mutex>
#include <utility>

#include "entities/EntityAccess.hpp"
#include "tavren/entities/BalanceEntity.hpp"
#include "usecases/UseCaseAccess.hpp"
#include "usecases/UseCaseDependencies.hpp"

namespace tavren {
namespace {

using CurrencyListResult = UtilsServiceDataSource::CurrencyListResult;
using BalanceResult = UtilsServiceDataSource::BalanceResult;

constexpr const char* kGetCurrencyList = "getCurrencyList(result:)";
constexpr const char* kGetBalance = "getBalance(result:)";

// Guards the observable members of every utilities use case: the host may
// replace them while an answer is written on the main queue.
std::mutex& observableMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}

// The failure's inner closure. It owns what it uses, so a copy the host keeps
// behaves the same after `result` has returned.
std::function<void()> failureClosure(std::shared_ptr<UtilsUseCase> self, UtilsServiceError error) {
  return [self = std::move(self), error = std::move(error)] {
    throw UseCaseAccess::dependencies(*self).domainUseCaseMapper()->map(error);
  };
}

}  // namespace

UtilsUseCase::UtilsUseCase()
    : currencyList_(Observable<std::optional<std::vector<CurrencyEntity>>>::make(std::nullopt)),
      balance_(Observable<std::optional<double>>::make(std::nullopt)),
      dependencies_(std::make_unique<UtilsUseCaseDependencies>()) {}

UtilsUseCase::~UtilsUseCase() = default;

std::shared_ptr<Observable<std::optional<std::vector<CurrencyEntity>>>> UtilsUseCase::currencyList() const {
  std::lock_guard lock(observableMutex());
  if (!currencyList_) currencyList_ = Observable<std::optional<std::vector<CurrencyEntity>>>::make(std::nullopt);
  return currencyList_;
}

void UtilsUseCase::setCurrencyList(std::shared_ptr<Observable<std::optional<std::vector<CurrencyEntity>>>> currencyList) {
  std::lock_guard lock(observableMutex());
  currencyList_ = std::move(currencyList);
}

std::shared_ptr<Observable<std::optional<double>>> UtilsUseCase::balance() const {
  std::lock_guard lock(observableMutex());
  if (!balance_) balance_ = Observable<std::optional<double>>::make(std::nullopt);
  return balance_;
}

void UtilsUseCase::setBalance(std::shared_ptr<Observable<std::optional<double>>> balance) {
  std::lock_guard lock(observableMutex());
  balance_ = std::move(balance);
}

void UtilsUseCase::getCurrencyList(ResultCallback result) {
  dependencies_->utilsService()->getCurrencyList(
      [self = shared_from_this(), result = std::move(result)](CurrencyListResult answer) {
        if (answer.isSuccess()) {
          self->currencyList()->setValue(std::move(answer).value());
          self->logDebug("Get Currency Success", kGetCurrencyList, 59);
          if (result) result([] {});
        } else {
          self->logError(answer.error().describe(), kGetCurrencyList, 62);
          if (result) result(failureClosure(self, answer.error()));
        }
      });
}

void UtilsUseCase::getBalance(ResultCallback result) {
  dependencies_->utilsService()->getBalance(
      [self = shared_from_this(), result = std::move(result)](const BalanceResult& answer) {
        if (answer.isSuccess()) {
          self->balance()->setValue(EntityAccess::amount(answer.value()));
          self->logDebug("Get Balance Amount Success", kGetBalance, 77);
          if (result) result([] {});
        } else {
          self->logError(answer.error().describe(), kGetBalance, 80);
          if (result) result(failureClosure(self, answer.error()));
        }
      });
}

std::shared_ptr<UtilsUseCase> UseCaseAccess::makeUtilsUseCase() {
  return std::shared_ptr<UtilsUseCase>(new UtilsUseCase());
}

}  // namespace tavren
