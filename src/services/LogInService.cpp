#include "services/LogInService.hpp"

#include <optional>
#include <utility>

#include "services/AnswerReader.hpp"

namespace tavren {
namespace {

// A token that could not go out in the Authorization field reads as an answer that does not decode.
std::optional<LogInEntity> readLogIn(const std::optional<Bytes>& body) {
  auto entity = answer::object<LogInEntity>(body);
  if (entity && entity->token() && !Repository::isSendableToken(*entity->token())) return std::nullopt;
  return entity;
}

}  // namespace

void LogInService::logIn(const std::string& email, const std::string& password, ResultFunction result) {
  call({.endpoint = Repository::logIn(email, password), .accepted = {200, 201}, .read = readLogIn}, std::move(result));
}

std::shared_ptr<LogInServiceDataSource> sharedLogInService() {
  static auto* service = new std::shared_ptr<LogInServiceDataSource>(std::make_shared<LogInService>());
  return *service;
}

}  // namespace tavren
