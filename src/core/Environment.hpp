#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavren {

/// A backend deployment; its raw value is the base URL (a build setting).
/// Equality and hashing go by the base URL text.
class Environment {
 public:
  enum Case : std::uint8_t { PROD, DEV, STG };

  constexpr Environment(Case c) : case_(c) {}  // NOLINT(google-explicit-constructor)

  constexpr Case kind() const { return case_; }
  const std::string& rawValue() const;

  /// The case whose base URL equals `text` exactly.
  static std::optional<Environment> fromRawValue(std::string_view text);

  friend bool operator==(Environment a, Environment b) { return a.rawValue() == b.rawValue(); }

 private:
  Case case_;
};

}  // namespace tavren

template <>
struct std::hash<tavren::Environment> {
  std::size_t operator()(tavren::Environment e) const noexcept { return std::hash<std::string>{}(e.rawValue()); }
};
