#include "services/SignUpService.hpp"

#include <string>
#include <utility>

namespace tavren {
namespace {

using SignUpResult = SignUpServiceDataSource::SignUpResult;

// Only a completed transfer carries the body on.
std::optional<std::optional<Bytes>> transferredBody(TransportResult transport) {
  if (transport.isFailure()) return std::nullopt;
  return std::optional<std::optional<Bytes>>(std::in_place, std::move(transport).value());
}

}  // namespace

void SignUpService::signUp(const std::optional<SignUpEntity>& userEntity, ResultFunction result) {
  std::optional<Repository> endpoint;
  if (userEntity) {
    if (auto body = userEntity->jsonDictonary()) endpoint = Repository::signUp(std::move(*body));
  }
  // The credentials are stored only for an accepted sign-up, in the delivery task, before the caller hears of it.
  auto storeThenDeliver = [self = shared_from_this(), entity = userEntity, result = std::move(result)](
                              SignUpResult outcome) {
    if (outcome.isSuccess()) {
      self->dependencies().preferenceData()->saveCredentials(entity->email(), entity->password(), std::string(),
                                                             std::string());
    }
    result(std::move(outcome));
  };
  call(shared_from_this(), std::move(endpoint), &NetworkProvider::signUp, {201},
       &DataDomainMapperProvider::signUpError, transferredBody, keepNothing, ResultFunction(storeThenDeliver));
}

}  // namespace tavren
