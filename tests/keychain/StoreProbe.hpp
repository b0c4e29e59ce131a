#pragma once

#include <string>
#include <vector>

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
/// The folder through which "log-in-and-wait" and "log-in-and-exit" signal
/// each step to the test, by creating a file named after it.
inline constexpr const char* kSignalDirVariable = "TAVREN_PROBE_SIGNALS";
/// The CA file and the blank-separated curl "connect to" entries of "session".
inline constexpr const char* kCaFileVariable = "TAVREN_PROBE_CA_FILE";
inline constexpr const char* kConnectToVariable = "TAVREN_PROBE_CONNECT_TO";

/// "credentials": prints the stored entries and PreferenceData's reads, one
/// serialized line each, through the process-wide (Secret Service) store.
/// "log-in": saves kProbePlayer through PreferenceData and returns at once.
/// "log-out": removes the credentials through PreferenceData and returns at once.
/// "locked-log-out": reads the token, locks the keyring's default collection,
/// then does as "log-out".
/// "log-in-and-wait": loads the entries, signals "loaded", waits for the
/// test's "go", saves kProbePlayer through PreferenceData, waits (bounded)
/// until each write was tried once, prints "failed <keys>" (the failed ones,
/// comma-separated), signals "tried", then waits (bounded) until the
/// library's store has made every write and prints "written" or "not written".
/// "log-in-and-exit": as "log-in-and-wait", but returns once it signalled "tried".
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

/// The "credentials" probe run in a child process (this test binary again)
/// with the current environment plus `env`, with its first two output lines.
struct CredentialsProbe {
  ChildRun run;
  std::string storedLine;
  std::string readsLine;
};
CredentialsProbe probeCredentialsInChild(const std::vector<EnvChange>& env = {});

}  // namespace tavren::test
