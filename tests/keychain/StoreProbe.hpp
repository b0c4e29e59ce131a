#pragma once

#include <string>

#include "ChildProcess.hpp"
#include "Credentials.hpp"

namespace tavren::test {

/// The player the probes save.
inline const Credentials kProbePlayer{"probe@tavren.example", "probe-secret", "probe-token", "7"};

/// Set in a child's environment to make a keychain test binary run one probe
/// (named by the value) instead of its tests.
inline constexpr const char* kProbeVariable = "TAVREN_STORE_PROBE";
/// The token "put-token" writes.
inline constexpr const char* kTokenVariable = "TAVREN_PROBE_TOKEN";
/// The CA file and the blank-separated curl "connect to" entries of "session".
inline constexpr const char* kCaFileVariable = "TAVREN_PROBE_CA_FILE";
inline constexpr const char* kConnectToVariable = "TAVREN_PROBE_CONNECT_TO";

/// "credentials": prints the stored entries and PreferenceData's reads, one
/// serialized line each, through the process-wide (Secret Service) store.
/// "log-in": saves kProbePlayer through PreferenceData and returns at once.
/// "log-out": removes the credentials through PreferenceData and returns at once.
/// "locked-log-out": reads the token, locks the keyring's default collection,
/// then does as "log-out".
/// "put-token": writes kProbePlayer with the token in kTokenVariable straight
/// to the Secret Service, as another program (or an earlier version) would.
/// "session": a start of the library against the backend named by
/// kCaFileVariable and kConnectToVariable (its stored player is logged in
/// again), then a log-in of kProbePlayer and a currency list, printing
/// "log-in succeeded|failed" and "currencies answered|failed".
/// "unreachable": prints the answers of a read, a save and a removal of the
/// Secret Service store itself, then saves kProbePlayer through PreferenceData,
/// prints as for "credentials", and prints the balance request's
/// "authorization <value>" and "balance path /<last segment>".
/// Returns the process exit code.
int runStoreProbe(const char* probe);

/// The "credentials" probe run in a child process (this test binary again),
/// with its first two output lines.
struct CredentialsProbe {
  ChildRun run;
  std::string storedLine;
  std::string readsLine;
};
CredentialsProbe probeCredentialsInChild();

}  // namespace tavren::test
