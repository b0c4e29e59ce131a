#pragma once

#include <memory>

#include "services/EmailServiceDataSource.hpp"
#include "services/ServiceDependencies.hpp"
#include "tavren/services/BaseService.hpp"

namespace tavren {

class EmailService final : public BaseService,
                           public EmailServiceDataSource,
                           public std::enable_shared_from_this<EmailService> {
 public:
  EmailServiceDependencies& dependencies() { return dependencies_; }
  void verifyEmail(const nlohmann::json& params, ResultFunction result) override;

 private:
  EmailServiceDependencies dependencies_;
};

/// The process-wide e-mail verification service.
std::shared_ptr<EmailServiceDataSource> sharedEmailService();

}  // namespace tavren
