#pragma once

#include <stdexcept>
#include <string>

#include "tavren/TavrenSDKExport.hpp"

namespace tavren {

/// An error identified by a domain text and a numeric code, such as the
/// "JSONDecoding" error with code 0.
class TAVREN_SDK_EXPORT DomainError : public std::runtime_error {
 public:
  DomainError(std::string domain, long code)
      : std::runtime_error(domain + " error " + std::to_string(code)), domain_(std::move(domain)), code_(code) {}

  const std::string& domain() const noexcept { return domain_; }
  long code() const noexcept { return code_; }

 private:
  std::string domain_;
  long code_;
};

}  // namespace tavren
