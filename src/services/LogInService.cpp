#include "services/LogInService.hpp"

#include <utility>

#include "services/AnswerReader.hpp"

namespace tavren {

void LogInService::logIn(const std::string& email, const std::string& password, ResultFunction result) {
  call({.endpoint = Repository::logIn(email, password), .accepted = {200, 201}, .read = answer::object<LogInEntity>},
       std::move(result));
}

std::shared_ptr<LogInServiceDataSource> sharedLogInService() {
  static auto* service = new std::shared_ptr<LogInServiceDataSource>(std::make_shared<LogInService>());
  return *service;
}

}  // namespace tavren
