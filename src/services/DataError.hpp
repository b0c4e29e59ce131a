/*
 * Defines the e-mail verification error as a case plus text; only createURLError carries text, and
 * every other factory leaves the text empty.
 */
#pragma once

#include <string>
#include <utility>

namespace tavren {

/// The e-mail verification service's error.
class DataError {
 public:
  enum class Case { createURLError, notFound, serverError, invalidCredencials, mapError };

  static DataError createURLError(std::string text) { return DataError(Case::createURLError, std::move(text)); }
  static DataError notFound() { return DataError(Case::notFound, {}); }
  static DataError serverError() { return DataError(Case::serverError, {}); }
  static DataError invalidCredencials() { return DataError(Case::invalidCredencials, {}); }
  static DataError mapError() { return DataError(Case::mapError, {}); }

  Case kind() const noexcept { return case_; }
  const std::string& text() const noexcept { return text_; }

  // Two errors are equal only when both case and text match, so two createURLErrors with different
  // text differ.
  friend bool operator==(const DataError&, const DataError&) = default;

 private:
  // Private, so values come only from the static factories.
  DataError(Case c, std::string text) : case_(c), text_(std::move(text)) {}

  Case case_;
  std::string text_;
};

}  // namespace tavren
