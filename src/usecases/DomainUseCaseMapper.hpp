/*
 * Converts each service's error into the error type of the use case that consumes it. Log-in,
 * sign-up and e-mail errors go to the player use case, and game and utilities errors go to their
 * own. Only the credentials case survives the mapping; every other case collapses to
 * internalError.
 */
#pragma once

#include "services/DataError.hpp"
#include "services/ServiceError.hpp"
#include "usecases/UseCaseErrors.hpp"

namespace tavren {

/// Service error to use-case error: invalidCredencials gives
/// invalidCredentials, every other case internalError.
class DomainUseCaseMapper {
 public:
  PlayerUseCaseError map(const LogInServiceError& error) const { return mapCase<PlayerUseCaseTag>(error); }
  PlayerUseCaseError map(const SignUpServiceError& error) const { return mapCase<PlayerUseCaseTag>(error); }
  // DataError, used by the e-mail source, is not a ServiceError, so it is checked against its own
  // Case enum.
  PlayerUseCaseError map(const DataError& error) const {
    return error.kind() == DataError::Case::invalidCredencials ? PlayerUseCaseError::invalidCredentials
                                                               : PlayerUseCaseError::internalError;
  }
  GameUseCaseError map(const GameServiceError& error) const { return mapCase<GameUseCaseTag>(error); }
  UtilsUseCaseError map(const UtilsServiceError& error) const { return mapCase<UtilsUseCaseTag>(error); }

 private:
  template <class UseCaseTag, class ServiceTag>
  static UseCaseError<UseCaseTag> mapCase(const ServiceError<ServiceTag>& error) {
    using Case = typename ServiceError<ServiceTag>::Case;
    return error.kind() == Case::invalidCredencials ? UseCaseError<UseCaseTag>::invalidCredentials
                                                    : UseCaseError<UseCaseTag>::internalError;
  }
};

}  // namespace tavren
