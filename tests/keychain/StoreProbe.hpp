#pragma once

namespace tavren::test {

/// Set in a child's environment to make a keychain test binary run one probe
/// (named by the value) instead of its tests.
inline constexpr const char* kProbeVariable = "TAVREN_STORE_PROBE";

/// "credentials": prints the stored entries and PreferenceData's reads, one
/// serialized line each, through the process-wide (Secret Service) store.
/// "unreachable": prints the answers of a read, a save and a removal, then
/// saves a full set of credentials through PreferenceData and prints as for
/// "credentials".
/// Returns the process exit code.
int runStoreProbe(const char* probe);

}  // namespace tavren::test
