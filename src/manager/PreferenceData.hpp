#pragma once

#include "manager/PreferenceDataSource.hpp"
#include "platform/CredentialKeys.hpp"

namespace tavren {

/// A stateless view of the four credential entries in the process-wide
/// secure store. Reads never yield an absent value.
class PreferenceData final : public PreferenceDataSource {
 public:
  static constexpr const char* kEmailKey = platform::CredentialKeys::kEmail;
  static constexpr const char* kPasswordKey = platform::CredentialKeys::kPassword;
  static constexpr const char* kTokenKey = platform::CredentialKeys::kToken;
  static constexpr const char* kUserIdKey = platform::CredentialKeys::kUserId;

  /// The e-mail read when none is stored (a build setting).
  static const char* fallbackEmail();

  /// Writes nothing unless both token and userId are present; then the
  /// present ones of email and password, then token, then userId.
  void saveCredentials(const std::optional<std::string>& email, const std::optional<std::string>& password,
                       const std::optional<std::string>& token, const std::optional<std::string>& userId) override;
  void removeCredentials() override;
  std::string getToken() override;
  std::string getPassword() override;
  std::string getUserId() override;
  std::string getEmail() override;
};

}  // namespace tavren
