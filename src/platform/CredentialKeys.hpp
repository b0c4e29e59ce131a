#pragma once

#include <array>

namespace tavren::platform {

/// The secure store's entries of the player's credentials, and their order:
/// the order they are removed in and named in the keychain's exit line.
struct CredentialKeys {
  static constexpr const char* kEmail = "email";
  static constexpr const char* kPassword = "password";
  static constexpr const char* kToken = "token";
  static constexpr const char* kUserId = "userId";
  static constexpr std::array<const char*, 4> kInOrder = {kEmail, kPassword, kToken, kUserId};
};

}  // namespace tavren::platform
