/*
 * Declares the interface for saving, removing and reading the player's stored credentials, so that
 * request building and other callers can work against any store.
 */
#pragma once

#include <optional>
#include <string>

namespace tavren {

/// The player's stored credentials: "email", "password", "token", "userId".
class PreferenceDataSource {
 public:
  virtual ~PreferenceDataSource() = default;
  // Absent arguments arrive as empty optionals; how a partial set is treated is left to the
  // implementation.
  virtual void saveCredentials(const std::optional<std::string>& email, const std::optional<std::string>& password,
                               const std::optional<std::string>& token, const std::optional<std::string>& userId) = 0;
  virtual void removeCredentials() = 0;
  virtual std::string getToken() = 0;
  virtual std::string getPassword() = 0;
  virtual std::string getUserId() = 0;
  virtual std::string getEmail() = 0;
};

}  // namespace tavren
