/*
 * Declares the concrete mapper that turns a response status class into each service's error, and
 * the accessor for the one instance the whole process shares.
 */
#pragma once

#include <memory>

#include "services/DataDomainMapperProvider.hpp"

namespace tavren {

class DataDomainMapper final : public DataDomainMapperProvider {
 public:
  LogInServiceError logInError(ResponseStatus status) const override;
  SignUpServiceError signUpError(ResponseStatus status) const override;
  GameServiceError gameError(ResponseStatus status) const override;
  UtilsServiceError utilsError(ResponseStatus status) const override;
  DataError dataError(ResponseStatus status) const override;
};

/// The process-wide mapper.
std::shared_ptr<DataDomainMapperProvider> sharedDataDomainMapper();

}  // namespace tavren
