/*
 * Declares the abstract sign-up source: it takes an optional sign-up entity and reports through a
 * callback either the raw answer body or a SignUpServiceError.
 */
#pragma once

#include <functional>
#include <optional>

#include "services/ServiceError.hpp"
#include "tavren/core/Bytes.hpp"
#include "tavren/core/Result.hpp"
#include "tavren/entities/SignUpEntity.hpp"

namespace tavren {

class SignUpServiceDataSource {
 public:
  /// Success carries the answer body as received (possibly absent).
  using SignUpResult = Result<std::optional<Bytes>, SignUpServiceError>;
  using ResultFunction = std::function<void(SignUpResult)>;

  virtual ~SignUpServiceDataSource() = default;
  virtual void signUp(const std::optional<SignUpEntity>& userEntity, ResultFunction result) = 0;
};

}  // namespace tavren
