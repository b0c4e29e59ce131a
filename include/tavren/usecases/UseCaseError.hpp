#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>

#include "tavren/TavrenSDKExport.hpp"

namespace tavren {

/// The error a use case reports to the host: thrown by the inner closure of a
/// failed call. One shape, a distinct type per use case.
template <class Tag>
class TAVREN_SDK_EXPORT UseCaseError : public std::exception {
 public:
  enum Case { internalError, invalidCredentials, weakSelfError };

  UseCaseError(Case c) noexcept : case_(c) {}  // NOLINT(google-explicit-constructor)

  Case kind() const noexcept { return case_; }

  /// Names the type and the case's position.
  const char* what() const noexcept override { return descriptions()[case_].c_str(); }

  friend bool operator==(const UseCaseError& a, const UseCaseError& b) noexcept { return a.case_ == b.case_; }

 private:
  static const std::string* descriptions() {
    static const auto* texts = [] {
      auto* t = new std::string[3];
      for (int i = 0; i < 3; ++i) {
        t[i] = std::string("The operation couldn't be completed. (TavrenSDK.") + Tag::kName + " error " +
               std::to_string(i) + ".)";
      }
      return t;
    }();
    return texts;
  }

  Case case_;
};

struct TAVREN_SDK_EXPORT GameUseCaseTag {
  static constexpr const char* kName = "GameUseCaseError";
};

/// The games use case's error.
using GameUseCaseError = UseCaseError<GameUseCaseTag>;

}  // namespace tavren

template <class Tag>
struct std::hash<tavren::UseCaseError<Tag>> {
  std::size_t operator()(const tavren::UseCaseError<Tag>& e) const noexcept {
    return std::hash<int>{}(static_cast<int>(e.kind()));
  }
};
