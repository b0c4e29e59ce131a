/*
 * Declares the final log-in service over the log-in data source and its dependencies, and an
 * accessor for one process-wide instance, returned as its data-source interface.
 */
#pragma once

#include <memory>

#include "services/BackendService.hpp"
#include "services/LogInServiceDataSource.hpp"
#include "services/ServiceDependencies.hpp"

namespace tavren {

class LogInService final : public BackendService<LogInService, LogInServiceDataSource, LogInServiceDependencies> {
 public:
  void logIn(const std::string& email, const std::string& password, ResultFunction result) override;
};

/// The process-wide log-in service.
std::shared_ptr<LogInServiceDataSource> sharedLogInService();

}  // namespace tavren
