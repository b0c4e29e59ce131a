#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "tavren/TavrenSDKExport.hpp"
#include "tavren/core/Observable.hpp"
#include "tavren/entities/CurrencyEntity.hpp"
#include "tavren/usecases/BaseUseCase.hpp"
#include "tavren/usecases/ResultCallback.hpp"

namespace tavren {

class UtilsUseCaseDependencies;

/// The wallet: currency list and balance. Made by the façade (Tavren::utils()).
class TAVREN_SDK_EXPORT UtilsUseCase final : public BaseUseCase, public std::enable_shared_from_this<UtilsUseCase> {
 public:
  ~UtilsUseCase() override;

  /// The currency list of the last successful currency answer. Answers are
  /// written into whichever object this holds when they arrive; after
  /// assigning nullptr the next read makes a new one holding nothing.
  std::shared_ptr<Observable<std::optional<std::vector<CurrencyEntity>>>> currencyList() const;
  void setCurrencyList(std::shared_ptr<Observable<std::optional<std::vector<CurrencyEntity>>>> currencyList);

  /// The balance amount of the last successful balance answer; replaced and
  /// remade like currencyList().
  std::shared_ptr<Observable<std::optional<double>>> balance() const;
  void setBalance(std::shared_ptr<Observable<std::optional<double>>> balance);

  /// Fetch the currencies / the balance. On success the observable is set
  /// before `result` runs; `result`'s inner closure returns, or throws the
  /// use case's error on failure (then the observable is left as it was).
  void getCurrencyList(ResultCallback result);
  void getBalance(ResultCallback result);

 protected:
  const char* className() const noexcept override { return "UtilsUseCase"; }

 private:
  friend struct UseCaseAccess;
  UtilsUseCase();

  struct Observables;  // made on first read; defined in the source file
  std::unique_ptr<Observables> observables_;
  std::unique_ptr<UtilsUseCaseDependencies> dependencies_;
};

}  // namespace tavren
