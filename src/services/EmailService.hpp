/*
 * Declares the e-mail verification service, which sends verifyEmail through BackendService's
 * call() with its own dependencies record, and the accessor for its process-wide instance.
 */
#pragma once

#include <memory>

#include "services/BackendService.hpp"
#include "services/EmailServiceDataSource.hpp"
#include "services/ServiceDependencies.hpp"

namespace tavren {

class EmailService final : public BackendService<EmailService, EmailServiceDataSource, EmailServiceDependencies> {
 public:
  void verifyEmail(const nlohmann::json& params, ResultFunction result) override;
};

/// The process-wide e-mail verification service.
std::shared_ptr<EmailServiceDataSource> sharedEmailService();

}  // namespace tavren
