#pragma once

#include <functional>
#include <string>

#include "services/ServiceError.hpp"
#include "tavren/core/Result.hpp"
#include "tavren/entities/LogInEntity.hpp"

namespace tavren {

class LogInServiceDataSource {
 public:
  using LogInResult = Result<LogInEntity, LogInServiceError>;
  using ResultFunction = std::function<void(LogInResult)>;

  virtual ~LogInServiceDataSource() = default;
  /// `result` is called once: before returning when the request cannot be
  /// built, otherwise from a later main-queue task.
  virtual void logIn(const std::string& email, const std::string& password, ResultFunction result) = 0;
};

}  // namespace tavren
