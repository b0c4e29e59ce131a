#include "services/SignUpService.hpp"

#include <string>
#include <utility>

namespace tavren {

void SignUpService::signUp(const std::optional<SignUpEntity>& userEntity, ResultFunction result) {
  std::optional<Repository> endpoint;
  if (userEntity) {
    if (auto body = userEntity->jsonDictonary()) endpoint = Repository::signUp(std::move(*body));
  }
  // The credentials are stored only for an accepted sign-up, in the delivery task, before the caller hears of it.
  auto storeThenDeliver = [self = shared_from_this(), entity = userEntity,
                           result = std::move(result)](SignUpServiceDataSource::SignUpResult outcome) {
    if (outcome.isSuccess()) {
      self->dependencies().preferenceData()->saveCredentials(entity->email(), entity->password(), std::string(),
                                                             std::string());
    }
    result(std::move(outcome));
  };
  // The body is passed on unread, absent or not.
  call({.endpoint = std::move(endpoint),
        .accepted = {201},
        .read = [](const std::optional<Bytes>& body) { return std::optional(body); }},
       ResultFunction(storeThenDeliver));
}

}  // namespace tavren
