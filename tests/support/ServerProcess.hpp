#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tavren::test {

/// A server program run as a child of the test, on 127.0.0.1: the pieces
/// that every such fixture (nginx, nghttpd) shares.
class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess() { stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  /// Starts `args[0]` with `args` as its arguments, standard input from
  /// /dev/null and its output appended to `logFile`, then waits until
  /// `ready()` holds. False when the program exited first (its port was
  /// taken, say); throws when it cannot be started or is not ready within
  /// 20 s (then stopped).
  bool start(std::vector<std::string> args, const std::string& logFile, const std::function<bool()>& ready);

  /// Ends the program: SIGTERM, then SIGKILL after 10 s. Nothing when none runs.
  void stop();

  /// A port the kernel reports free on 127.0.0.1 at the moment of asking.
  static int freePort();
  /// Whether 127.0.0.1:`port` accepts a connection.
  static bool accepts(int port);
  /// Writes `certificate` as PEM or, when it is null, `key`.
  static void writePem(const std::filesystem::path& path, X509* certificate, EVP_PKEY* key);
  /// The file's whole content; empty when it cannot be read.
  static std::string readFile(const std::filesystem::path& path);
  /// A new folder under $TMPDIR (or /tmp) named after `prefix`.
  static std::string makeTemporaryFolder(const std::string& prefix);

 private:
  pid_t pid_ = -1;
};

}  // namespace tavren::test
