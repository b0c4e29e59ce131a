#include "services/LogInService.hpp"

#include <utility>

#include "entities/EntityCoding.hpp"
#include "network/Repository.hpp"
#include "services/ResponseEnvelope.hpp"
#include "services/ResponseStatus.hpp"
#include "services/ServiceDelivery.hpp"

namespace tavren {
namespace {

using LogInResult = LogInServiceDataSource::LogInResult;

// A "result" object that decodes is a success only with the class 200 or 201.
LogInResult logInResult(LogInService& service, std::optional<std::int64_t> status, const std::optional<Bytes>& body) {
  if (!status) return LogInResult::failure(LogInServiceError::createURLError("Error"));
  const ResponseStatus statusClass = classify(*status);
  if (statusClass == ResponseStatus::ok || statusClass == ResponseStatus::created) {
    const std::optional<nlohmann::json> payload = extractResultValue(body);
    if (payload && payload->is_object()) {
      if (auto entity = tryDecode<LogInEntity>(*payload)) return LogInResult::success(std::move(*entity));
    }
  }
  return LogInResult::failure(service.dependencies().dataDomainMapper()->logInError(statusClass));
}

}  // namespace

void LogInService::logIn(const std::string& email, const std::string& password, ResultFunction result) {
  const std::optional<URLRequest> request = Repository::logIn(email, password).buildURLRequest();
  if (!request) {
    result(LogInResult::failure(LogInServiceError::createURLError("Error creating URL")));
    return;
  }
  dependencies_.network()->logIn(
      *request, [self = shared_from_this(), result = std::move(result)](std::optional<std::int64_t> status,
                                                                         std::optional<Bytes> body) {
        deliverOnMain(result, logInResult(*self, status, body));
      });
}

std::shared_ptr<LogInServiceDataSource> sharedLogInService() {
  static auto* service = new std::shared_ptr<LogInServiceDataSource>(std::make_shared<LogInService>());
  return *service;
}

}  // namespace tavren
