/*
 * Maps a status class to each service's error: 401 gives invalidCredencials, any other class gives
 * serverError, which carries the class's code as decimal text except in DataError.
 */
#include "services/DataDomainMapper.hpp"

#include <string>

namespace tavren {
namespace {

template <class Error>
Error errorOf(ResponseStatus status) {
  if (status == ResponseStatus::unauthorized) return Error::invalidCredencials();
  // For example, a status whose code is 500 gives serverError("500").
  return Error::serverError(std::to_string(code(status)));
}

}  // namespace

LogInServiceError DataDomainMapper::logInError(ResponseStatus status) const {
  return errorOf<LogInServiceError>(status);
}

SignUpServiceError DataDomainMapper::signUpError(ResponseStatus status) const {
  return errorOf<SignUpServiceError>(status);
}

GameServiceError DataDomainMapper::gameError(ResponseStatus status) const { return errorOf<GameServiceError>(status); }

UtilsServiceError DataDomainMapper::utilsError(ResponseStatus status) const {
  return errorOf<UtilsServiceError>(status);
}

DataError DataDomainMapper::dataError(ResponseStatus status) const {
  if (status == ResponseStatus::unauthorized) return DataError::invalidCredencials();
  return DataError::serverError();
}

std::shared_ptr<DataDomainMapperProvider> sharedDataDomainMapper() {
  // Made once and never freed, so every caller gets the same mapper, even during static
  // destruction.
  static auto* mapper = new std::shared_ptr<DataDomainMapperProvider>(std::make_shared<DataDomainMapper>());
  return *mapper;
}

}  // namespace tavren
