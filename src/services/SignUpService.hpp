#pragma once

#include "services/BackendService.hpp"
#include "services/ServiceDependencies.hpp"
#include "services/SignUpServiceDataSource.hpp"

namespace tavren {

/// Sends a sign-up; on success stores the entity's e-mail and password (with
/// an empty token and user id) before the result is delivered.
class SignUpService final : public BackendService<SignUpService, SignUpServiceDataSource, SignUpServiceDependencies> {
 public:
  void signUp(const std::optional<SignUpEntity>& userEntity, ResultFunction result) override;
};

}  // namespace tavren
