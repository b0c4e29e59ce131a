#pragma once

namespace tavren::test {

/// First argument that makes the soak binary run as the exit child:
///   <binary> --exit-with-requests-in-flight <signal fd> <CA file> <connect-to entry>...
/// The child sends use-case calls to the backend, pumps the main queue until
/// a byte arrives on the signal fd, then calls std::exit(0).
inline constexpr const char* kExitChildFlag = "--exit-with-requests-in-flight";

/// Calls through the façade the child sends before it waits.
inline constexpr int kExitChildCalls = 12;

int runExitChild(int argc, char** argv);

}  // namespace tavren::test
