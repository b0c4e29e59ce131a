#include "services/UtilsService.hpp"

#include <string>
#include <utility>

#include "entities/EntityAccess.hpp"
#include "network/Repository.hpp"
#include "services/ResponseEnvelope.hpp"
#include "services/ResponseStatus.hpp"
#include "services/ServiceDelivery.hpp"

namespace tavren {
namespace {

using CurrencyListResult = UtilsServiceDataSource::CurrencyListResult;
using BalanceResult = UtilsServiceDataSource::BalanceResult;

// The "result" array of an answer whose status class allows a payload (200 or 201).
std::optional<nlohmann::json> resultArray(ResponseStatus statusClass, const std::optional<Bytes>& body) {
  if (statusClass != ResponseStatus::ok && statusClass != ResponseStatus::created) return std::nullopt;
  std::optional<nlohmann::json> payload = extractResultValue(body);
  if (!payload || !payload->is_array()) return std::nullopt;
  return payload;
}

}  // namespace

UtilsService::UtilsService()
    : balance_(EntityAccess::makeBalance(std::string(), std::string(), std::string(), std::string(), 0.0,
                                         std::string(), std::string(), std::string(), std::string(),
                                         std::string())) {}

void UtilsService::getCurrencyList(std::function<void(const CurrencyListResult&)> result) {
  const std::optional<URLRequest> request = Repository::getCurrencies().buildURLRequest();
  if (!request) {
    result(CurrencyListResult::failure(UtilsServiceError::createURLError("Error creating URL")));
    return;
  }
  dependencies_.network()->getCurrencyList(
      *request, [self = shared_from_this(), result = std::move(result)](std::optional<std::int64_t> status,
                                                                         std::optional<Bytes> body) {
        if (!status) return deliverOnMain(result, CurrencyListResult::failure(UtilsServiceError::createURLError("Error")));
        const ResponseStatus statusClass = classify(*status);
        if (const auto array = resultArray(statusClass, body)) {
          self->currencyList_ = decodeElements<CurrencyEntity>(*array);
          return deliverOnMain(result, CurrencyListResult::success(self->currencyList_));
        }
        deliverOnMain(result,
                      CurrencyListResult::failure(self->dependencies_.dataDomainMapper()->utilsError(statusClass)));
      });
}

void UtilsService::getBalance(std::function<void(const BalanceResult&)> result) {
  const std::optional<URLRequest> request = Repository::getBalance().buildURLRequest();
  if (!request) {
    result(BalanceResult::failure(UtilsServiceError::createURLError("Error creating URL")));
    return;
  }
  dependencies_.network()->getBalance(
      *request, [self = shared_from_this(), result = std::move(result)](std::optional<std::int64_t> status,
                                                                         std::optional<Bytes> body) {
        if (!status) return deliverOnMain(result, BalanceResult::failure(UtilsServiceError::createURLError("Error")));
        const ResponseStatus statusClass = classify(*status);
        if (const auto array = resultArray(statusClass, body)) {
          // The first element that decodes is the balance.
          for (const nlohmann::json& element : *array) {
            if (auto record = tryDecode<BalanceEntity>(element)) {
              self->balance_ = std::move(*record);
              return deliverOnMain(result, BalanceResult::success(self->balance_));
            }
          }
        }
        deliverOnMain(result, BalanceResult::failure(self->dependencies_.dataDomainMapper()->utilsError(statusClass)));
      });
}

}  // namespace tavren
