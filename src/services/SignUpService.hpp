#pragma once

#include <memory>

#include "services/ServiceDependencies.hpp"
#include "services/SignUpServiceDataSource.hpp"
#include "tavren/services/BaseService.hpp"

namespace tavren {

/// Sends a sign-up; on success stores the entity's e-mail and password (with
/// an empty token and user id) before the result is delivered.
class SignUpService final : public BaseService,
                            public SignUpServiceDataSource,
                            public std::enable_shared_from_this<SignUpService> {
 public:
  SignUpServiceDependencies& dependencies() { return dependencies_; }
  void signUp(const std::optional<SignUpEntity>& userEntity, ResultFunction result) override;

 private:
  SignUpServiceDependencies dependencies_;
};

}  // namespace tavren
