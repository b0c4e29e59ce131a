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

  std::shared_ptr<Observable<std::optional<std::vector<CurrencyEntity>>>> currencyList() const;
  void setCurrencyList(std::shared_ptr<Observable<std::optional<std::vector<CurrencyEntity>>>> currencyList);

  /// The balance amount of the last successful balance answer.
  std::shared_ptr<Observable<std::optional<double>>> balance() const;
  void setBalance(std::shared_ptr<Observable<std::optional<double>>> balance);

  void getCurrencyList(ResultCallback result);
  void getBalance(ResultCallback result);

 protected:
  const char* className() const noexcept override { return "UtilsUseCase"; }

 private:
  friend struct UseCaseAccess;
  UtilsUseCase();

  std::shared_ptr<Observable<std::optional<std::vector<CurrencyEntity>>>> currencyList_;
  std::shared_ptr<Observable<std::optional<double>>> balance_;
  std::unique_ptr<UtilsUseCaseDependencies> dependencies_;
};

}  // namespace tavren
