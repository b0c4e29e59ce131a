#pragma once

#include <memory>

#include "services/LogInServiceDataSource.hpp"
#include "services/ServiceDependencies.hpp"
#include "tavren/services/BaseService.hpp"

namespace tavren {

class LogInService final : public BaseService,
                           public LogInServiceDataSource,
                           public std::enable_shared_from_this<LogInService> {
 public:
  LogInServiceDependencies& dependencies() { return dependencies_; }
  void logIn(const std::string& email, const std::string& password, ResultFunction result) override;

 private:
  LogInServiceDependencies dependencies_;
};

/// The process-wide log-in service.
std::shared_ptr<LogInServiceDataSource> sharedLogInService();

}  // namespace tavren
