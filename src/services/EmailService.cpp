#include "services/EmailService.hpp"

#include <utility>
#include <variant>

namespace tavren {

void EmailService::verifyEmail(const nlohmann::json& params, ResultFunction result) {
  // Judged by its status alone; a pending verification does not keep the service.
  call({.endpoint = Repository::verifyEmail(params),
        .accepted = {200},
        .read = [](const auto&) { return std::optional(std::monostate{}); },
        .holdsService = false},
       std::move(result));
}

std::shared_ptr<EmailServiceDataSource> sharedEmailService() {
  static auto* service = new std::shared_ptr<EmailServiceDataSource>(std::make_shared<EmailService>());
  return *service;
}

}  // namespace tavren
