/*
 * Defines one error type for backend services, made distinct per service by an empty tag type, so
 * a GameServiceError cannot be passed where a LogInServiceError is expected. The constructor is
 * private, so values come only from the static factories; two of them carry a text and the rest an
 * empty one.
 */
#pragma once

#include <string>
#include <utility>

namespace tavren {

/// The error of a backend service. One shape, four distinct types (one per
/// service tag).
template <class Tag>
class ServiceError {
 public:
  enum class Case { createURLError, serverError, notFound, invalidCredencials, weakSelfError };

  static ServiceError createURLError(std::string text) { return ServiceError(Case::createURLError, std::move(text)); }
  static ServiceError serverError(std::string text) { return ServiceError(Case::serverError, std::move(text)); }
  static ServiceError notFound() { return ServiceError(Case::notFound, {}); }
  static ServiceError invalidCredencials() { return ServiceError(Case::invalidCredencials, {}); }
  static ServiceError weakSelfError() { return ServiceError(Case::weakSelfError, {}); }

  Case kind() const noexcept { return case_; }
  /// The carried text (createURLError and serverError only).
  const std::string& text() const noexcept { return text_; }

  /// The log text form: `serverError("500")`, `notFound`.
  std::string describe() const {
    switch (case_) {
      case Case::createURLError:
        // The text is inserted as is; quotes inside it are not escaped.
        return "createURLError(\"" + text_ + "\")";
      case Case::serverError:
        return "serverError(\"" + text_ + "\")";
      case Case::notFound:
        return "notFound";
      case Case::invalidCredencials:
        return "invalidCredencials";
      case Case::weakSelfError:
        return "weakSelfError";
    }
    // Reached only for a Case value outside the five enumerators, such as one cast from an
    // integer, and gives an empty text.
    return {};
  }

  // Compares both case and text, so serverError("500") and serverError("503") are unequal.
  friend bool operator==(const ServiceError&, const ServiceError&) = default;

 private:
  ServiceError(Case c, std::string text) : case_(c), text_(std::move(text)) {}

  Case case_;
  std::string text_;
};

struct LogInServiceTag {};
struct SignUpServiceTag {};
struct GameServiceTag {};
struct UtilsServiceTag {};

using LogInServiceError = ServiceError<LogInServiceTag>;
using SignUpServiceError = ServiceError<SignUpServiceTag>;
using GameServiceError = ServiceError<GameServiceTag>;
using UtilsServiceError = ServiceError<UtilsServiceTag>;

}  // namespace tavren
