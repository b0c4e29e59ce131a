#include "services/EmailService.hpp"

#include <utility>

#include "network/Repository.hpp"
#include "services/ResponseStatus.hpp"
#include "services/ServiceDelivery.hpp"

namespace tavren {
namespace {

using EmailResult = EmailServiceDataSource::EmailResult;

// Exactly 200 is a success; the raw code is compared.
EmailResult emailResult(const std::weak_ptr<EmailService>& service, std::optional<std::int64_t> status) {
  if (!status) return EmailResult::failure(DataError::mapError());
  if (*status == 200) return EmailResult::success(std::monostate{});
  if (const auto self = service.lock()) {
    return EmailResult::failure(self->dependencies().dataDomainMapper()->dataError(classify(*status)));
  }
  return EmailResult::failure(DataError::serverError());
}

}  // namespace

void EmailService::verifyEmail(const nlohmann::json& params, ResultFunction result) {
  const std::optional<URLRequest> request = Repository::verifyEmail(params).buildURLRequest();
  if (!request) {
    result(EmailResult::failure(DataError::createURLError("Error creating URL")));
    return;
  }
  dependencies_.network()->verifyEmail(
      *request, [service = weak_from_this(), result = std::move(result)](std::optional<std::int64_t> status) {
        deliverOnMain(result, emailResult(service, status));
      });
}

std::shared_ptr<EmailServiceDataSource> sharedEmailService() {
  static auto* service = new std::shared_ptr<EmailServiceDataSource>(std::make_shared<EmailService>());
  return *service;
}

}  // namespace tavren
