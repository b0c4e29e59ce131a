#pragma once

namespace tavren::test {

/// Set by scripts/with-keyring: the password of the throw-away keyring.
inline constexpr const char* kKeyringPasswordVariable = "TAVREN_TEST_KEYRING_PASSWORD";

/// Locks the Secret Service's default collection, as a screen lock or a
/// restarted keyring daemon leaves it. False when it could not be done.
bool lockDefaultCollection();

/// Unlocks it again with the keyring's password. False when it could not.
bool unlockDefaultCollection();

}  // namespace tavren::test
