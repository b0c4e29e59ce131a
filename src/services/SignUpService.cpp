#include "services/SignUpService.hpp"

#include <string>
#include <utility>

#include "network/Repository.hpp"
#include "services/ResponseStatus.hpp"
#include "tavren/platform/MainQueue.hpp"

namespace tavren {
namespace {

using SignUpResult = SignUpServiceDataSource::SignUpResult;

// Only 201 with a completed transfer is a success; the raw code is compared.
SignUpResult signUpResult(SignUpService& service, std::optional<std::int64_t> status, TransportResult transport) {
  if (!status) return SignUpResult::failure(SignUpServiceError::createURLError("Error"));
  const ResponseStatus statusClass = classify(*status);
  if (*status == 201 && transport.isSuccess()) return SignUpResult::success(std::move(transport).value());
  return SignUpResult::failure(service.dependencies().dataDomainMapper()->signUpError(statusClass));
}

}  // namespace

void SignUpService::signUp(const std::optional<SignUpEntity>& userEntity, ResultFunction result) {
  const auto failNow = [&result] { result(SignUpResult::failure(SignUpServiceError::createURLError("Error creating URL"))); };
  if (!userEntity) return failNow();
  std::optional<nlohmann::json> body = userEntity->jsonDictonary();
  if (!body) return failNow();
  const std::optional<URLRequest> request = Repository::signUp(std::move(*body)).buildURLRequest();
  if (!request) return failNow();

  dependencies_.network()->signUp(
      *request, [self = shared_from_this(), entity = *userEntity, result = std::move(result)](
                    std::optional<std::int64_t> status, TransportResult transport) {
        SignUpResult outcome = signUpResult(*self, status, std::move(transport));
        platform::MainQueue::main().async([self, entity, result, outcome = std::move(outcome)] {
          // The credentials are stored only for an accepted sign-up, before the caller hears of it.
          if (outcome.isSuccess()) {
            self->dependencies().preferenceData()->saveCredentials(entity.email(), entity.password(), std::string(),
                                                                   std::string());
          }
          result(outcome);
        });
      });
}

}  // namespace tavren
