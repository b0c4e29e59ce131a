/*
 * Declares the abstract e-mail verification source: an implementation takes a JSON body and
 * reports through a callback either an empty success or a DataError.
 */
#pragma once

#include <functional>
#include <variant>

#include <nlohmann/json.hpp>

#include "services/DataError.hpp"
#include "tavren/core/Result.hpp"

namespace tavren {

class EmailServiceDataSource {
 public:
  using EmailResult = Result<std::monostate, DataError>;
  using ResultFunction = std::function<void(EmailResult)>;

  virtual ~EmailServiceDataSource() = default;
  /// `params` is the body object, {"email": address}.
  virtual void verifyEmail(const nlohmann::json& params, ResultFunction result) = 0;
};

}  // namespace tavren
