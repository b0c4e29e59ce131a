#pragma once

#include "services/DataError.hpp"
#include "services/ResponseStatus.hpp"
#include "services/ServiceError.hpp"

namespace tavren {

/// Turns a status class into a service's error: 401 gives invalidCredencials,
/// every other class serverError with the class's code in decimal.
class DataDomainMapperProvider {
 public:
  virtual ~DataDomainMapperProvider() = default;
  virtual LogInServiceError logInError(ResponseStatus status) const = 0;
  virtual SignUpServiceError signUpError(ResponseStatus status) const = 0;
  virtual GameServiceError gameError(ResponseStatus status) const = 0;
  virtual UtilsServiceError utilsError(ResponseStatus status) const = 0;
  /// The e-mail verification's error for a status other than 200.
  virtual DataError dataError(ResponseStatus status) const = 0;
};

}  // namespace tavren
