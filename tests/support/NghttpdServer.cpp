/*
 * Runs nghttpd as a child process that serves a scratch folder's files over TLS on loopback,
 * through a ServerProcess helper. The constructor builds the folder once, then tries up to
 * kStartAttempts free ports, since another process may take a port between picking it and binding
 * it. If every attempt fails, it throws with the server's log.
 */
#include "support/NghttpdServer.hpp"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "support/LoopbackBackend.hpp"

namespace tavren::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBinary = "/usr/sbin/nghttpd";

}  // namespace

NghttpdServer::NghttpdServer(const std::vector<SiteFile>& files, const TestCertificates& certificates) {
  if (access(kBinary, X_OK) != 0) {
    throw std::runtime_error("nghttpd: not installed (scripts/install-deps installs nghttp2-server)");
  }
  folder_ = process_.makeFolder("tavren-nghttpd", files, certificates);
  for (int attempt = 0; attempt < ServerProcess::kStartAttempts; ++attempt) {
    port_ = ServerProcess::freePort();
    if (start()) return;
  }
  throw std::runtime_error("nghttpd did not start: " + log());
}

NghttpdServer::~NghttpdServer() = default;

// Starts nghttpd as a child; true once it accepts connections, false when it
// exited (its port was taken, say).
bool NghttpdServer::start() {
  // -d names the folder to serve; the port, key and certificate follow as positional arguments in
  // that order.
  return process_.start({kBinary, "-v", "-a", "127.0.0.1", "-d", folder_ + "/site", std::to_string(port_),
                         folder_ + "/server.key", folder_ + "/server.pem"},
                        folder_ + "/nghttpd.log", [this] { return ServerProcess::accepts(port_); });
}

platform::HttpClient::TestOptions NghttpdServer::clientOptions() const { return clientOptionsForPort(port_); }

std::string NghttpdServer::log() const { return ServerProcess::readFile(fs::path(folder_) / "nghttpd.log"); }

}  // namespace tavren::test
