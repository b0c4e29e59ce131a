/*
 * Fetches the currency list and the balance through the utils service, stores each answer in a
 * lazily made observable, and reports the outcome to an optional callback. That callback receives
 * a closure: an empty one on success, or one that throws the mapped domain error when the host
 * calls it. Each service callback captures shared_from_this, so the use case stays alive until its
 * answer arrives. This only works when the object is owned by a shared_ptr, which makeUtilsUseCase
 * provides.
 */
#include "tavren/usecases/UtilsUseCase.hpp"

#include <functional>
#include <utility>

#include "core/LazyMember.hpp"
#include "entities/EntityAccess.hpp"
#include "tavren/entities/BalanceEntity.hpp"
#include "usecases/UseCaseAccess.hpp"
#include "usecases/UseCaseDependencies.hpp"

namespace tavren {
namespace {

using CurrencyListResult = UtilsServiceDataSource::CurrencyListResult;
using BalanceResult = UtilsServiceDataSource::BalanceResult;

// These labels are passed as the function name to every log call made by the matching request.
constexpr const char* kGetCurrencyList = "getCurrencyList(result:)";
constexpr const char* kGetBalance = "getBalance(result:)";

using CurrencyListObservable = Observable<std::optional<std::vector<CurrencyEntity>>>;
using BalanceObservable = Observable<std::optional<double>>;

// Serves as the LazyMember factory, so an observable read before any answer holds nullopt instead
// of a value.
template <class T>
std::shared_ptr<T> holdingNothing() {
  return T::make(std::nullopt);
}

// The failure's inner closure. It owns what it uses, so a copy the host keeps
// behaves the same after `result` has returned.
std::function<void()> failureClosure(std::shared_ptr<UtilsUseCase> self, UtilsServiceError error) {
  return [self = std::move(self), error = std::move(error)] {
    // The mapped error is thrown only when the host calls the closure, not when the service
    // answers.
    throw UseCaseAccess::dependencies(*self).domainUseCaseMapper()->map(error);
  };
}

}  // namespace

// The host may replace the observables while an answer is written on the main queue.
struct UtilsUseCase::Observables {
  LazyMember<CurrencyListObservable, &holdingNothing<CurrencyListObservable>> currencyList;
  LazyMember<BalanceObservable, &holdingNothing<BalanceObservable>> balance;
};

UtilsUseCase::UtilsUseCase()
    : observables_(std::make_unique<Observables>()), dependencies_(std::make_unique<UtilsUseCaseDependencies>()) {}

// Defaulted here, where Observables is a complete type, because the unique_ptr to it needs that
// type's definition to destroy it.
UtilsUseCase::~UtilsUseCase() = default;

std::shared_ptr<CurrencyListObservable> UtilsUseCase::currencyList() const { return observables_->currencyList.get(); }

void UtilsUseCase::setCurrencyList(std::shared_ptr<CurrencyListObservable> currencyList) {
  observables_->currencyList.set(std::move(currencyList));
}

std::shared_ptr<BalanceObservable> UtilsUseCase::balance() const { return observables_->balance.get(); }

void UtilsUseCase::setBalance(std::shared_ptr<BalanceObservable> balance) {
  observables_->balance.set(std::move(balance));
}

void UtilsUseCase::getCurrencyList(ResultCallback result) {
  dependencies_->utilsService()->getCurrencyList(
      [self = shared_from_this(), result = std::move(result)](CurrencyListResult answer) {
        if (answer.isSuccess()) {
          // The answer is taken as an rvalue so the currency vector is moved into the observable.
          self->currencyList()->setValue(std::move(answer).value());
          self->logDebug("Get Currency Success", kGetCurrencyList, 59);
          // The callback is optional; if it is empty, the answer only updates the observable and
          // is logged.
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
          // Only the amount of the balance entity is kept; its other fields are dropped.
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
  // Owning the new object through a shared_ptr is what makes the shared_from_this calls in both
  // requests valid.
  return std::shared_ptr<UtilsUseCase>(new UtilsUseCase());
}

}  // namespace tavren
