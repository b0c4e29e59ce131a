#pragma once

#include <sys/types.h>

namespace tavren::test {

/// Set by scripts/with-keyring: the password of the throw-away keyring.
inline constexpr const char* kKeyringPasswordVariable = "TAVREN_TEST_KEYRING_PASSWORD";

/// Locks the Secret Service's default collection, as a screen lock or a
/// restarted keyring daemon leaves it. False when it could not be done.
bool lockDefaultCollection();

/// Unlocks it again with the keyring's password. False when it could not.
bool unlockDefaultCollection();

/// The process id of the Secret Service daemon on the session bus; 0 when
/// none owns the service's name.
pid_t secretServicePid();

/// Kills the keyring daemon; the session bus starts a new one on the next
/// call, which opens the same keyring locked. False when it could not.
bool replaceDaemon();

}  // namespace tavren::test
