#include "support/NghttpdServer.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/LoopbackBackend.hpp"

namespace tavren::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBinary = "/usr/sbin/nghttpd";
constexpr int kStartAttempts = 5;  // another process may take the free port first

}  // namespace

NghttpdServer::NghttpdServer(const std::vector<SiteFile>& files, const TestCertificates& certificates) {
  if (access(kBinary, X_OK) != 0) {
    throw std::runtime_error("nghttpd: not installed (scripts/install-deps installs nghttp2-server)");
  }
  folder_ = ServerProcess::makeTemporaryFolder("tavren-nghttpd");
  try {
    const fs::path folder(folder_);
    ServerProcess::writePem(folder / "server.pem", certificates.serverCertificate(), nullptr);
    ServerProcess::writePem(folder / "server.key", nullptr, certificates.serverKey());
    for (const auto& [path, content] : files) {
      const fs::path file = folder / "site" / path;
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << content;
    }
    fs::create_directories(folder / "site");
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
      port_ = ServerProcess::freePort();
      if (start()) return;
    }
    throw std::runtime_error("nghttpd did not start: " + log());
  } catch (...) {
    process_.stop();
    fs::remove_all(folder_);
    throw;
  }
}

NghttpdServer::~NghttpdServer() {
  process_.stop();
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

// Starts nghttpd as a child; true once it accepts connections, false when it
// exited (its port was taken, say).
bool NghttpdServer::start() {
  return process_.start({kBinary, "-v", "-a", "127.0.0.1", "-d", folder_ + "/site", std::to_string(port_),
                         folder_ + "/server.key", folder_ + "/server.pem"},
                        folder_ + "/nghttpd.log", [this] { return ServerProcess::accepts(port_); });
}

platform::HttpClient::TestOptions NghttpdServer::clientOptions() const { return clientOptionsForPort(port_); }

std::string NghttpdServer::log() const { return ServerProcess::readFile(fs::path(folder_) / "nghttpd.log"); }

}  // namespace tavren::test
