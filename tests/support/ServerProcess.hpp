#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/TestCertificates.hpp"

namespace tavren::test {

/// A server program run as a child of the test, on 127.0.0.1: what
/// every such fixture (nginx, nghttpd) shares.
class ServerProcess {
 public:
  /// Site files: path under the site folder (e.g. "api/v1/list_games") and content.
  using SiteFile = std::pair<std::string, std::string>;

  /// How often a fixture tries fresh free ports: another process may take one first.
  static constexpr int kStartAttempts = 5;

  ServerProcess() = default;
  /// Stops the program, then removes the folder made by makeFolder().
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  /// Makes the folder the server runs from, a new one under $TMPDIR (or
  /// /tmp) named after `prefix`, and returns its path. It holds the server
  /// certificate and key of `certificates` as server.pem and server.key, and
  /// `files` under site/ (which exists even when there are none).
  std::string makeFolder(const std::string& prefix, const std::vector<SiteFile>& files,
                         const TestCertificates& certificates);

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
  /// Writes `content` to `path`, making the folders on the way; throws when it cannot.
  static void writeFile(const std::filesystem::path& path, const std::string& content);
  /// The file's whole content; empty when it cannot be read.
  static std::string readFile(const std::filesystem::path& path);

 private:
  pid_t pid_ = -1;
  std::string folder_;
};

}  // namespace tavren::test
