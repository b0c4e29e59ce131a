#pragma once

#include <type_traits>

#include "services/DataError.hpp"
#include "services/ResponseStatus.hpp"
#include "services/ServiceError.hpp"

namespace tavren {

/// Turns a status class into a service's error: the class 401 gives
/// invalidCredencials, every other class serverError with the class's code in
/// decimal (DataError's serverError has no text). Replies are classed by
/// classify(), which never gives 401: a 401 reply gets the class 500's error.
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

/// Every way a reply fails, by the service's error type: no reply arrived, the
/// service a pending call does not keep is gone, or the mapper's error of the
/// status class.
template <class E>
struct ReplyFailures {
  static E noReply() { return E::createURLError("Error"); }
  static E serviceGone() { return E::weakSelfError(); }
  static E ofStatus(const DataDomainMapperProvider& mapper, ResponseStatus status) {
    if constexpr (std::is_same_v<E, LogInServiceError>) {
      return mapper.logInError(status);
    } else if constexpr (std::is_same_v<E, SignUpServiceError>) {
      return mapper.signUpError(status);
    } else if constexpr (std::is_same_v<E, GameServiceError>) {
      return mapper.gameError(status);
    } else {
      static_assert(std::is_same_v<E, UtilsServiceError>, "a service error type of its own");
      return mapper.utilsError(status);
    }
  }
};

template <>
struct ReplyFailures<DataError> {
  static DataError noReply() { return DataError::mapError(); }
  static DataError serviceGone() { return DataError::serverError(); }
  static DataError ofStatus(const DataDomainMapperProvider& mapper, ResponseStatus status) {
    return mapper.dataError(status);
  }
};

}  // namespace tavren
