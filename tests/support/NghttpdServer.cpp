#include "support/NghttpdServer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/LoopbackBackend.hpp"

extern char** environ;

namespace tavren::test {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kBinary = "/usr/sbin/nghttpd";
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopTimeout = std::chrono::seconds(10);
constexpr int kStartAttempts = 5;  // another process may take the free port first

void writePem(const fs::path& path, X509* certificate, EVP_PKEY* key) {
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "w"), &std::fclose);
  const bool ok = file && (certificate != nullptr ? PEM_write_X509(file.get(), certificate)
                                                   : PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0,
                                                                          nullptr, nullptr));
  if (!ok) throw std::runtime_error("nghttpd: cannot write " + path.string());
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

// A port the kernel reports free on 127.0.0.1 at the moment of asking.
int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (fd >= 0) close(fd);
  if (!ok) throw std::runtime_error("nghttpd: no free port");
  return ntohs(address.sin_port);
}

bool accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address = loopback(port);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace

NghttpdServer::NghttpdServer(const std::vector<SiteFile>& files, const TestCertificates& certificates) {
  if (access(kBinary, X_OK) != 0) {
    throw std::runtime_error("nghttpd: not installed (scripts/install-deps installs nghttp2-server)");
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tavren-nghttpd.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("nghttpd: cannot make a temporary folder");
  folder_ = pattern;
  try {
    const fs::path folder(folder_);
    writePem(folder / "server.pem", certificates.serverCertificate(), nullptr);
    writePem(folder / "server.key", nullptr, certificates.serverKey());
    for (const auto& [path, content] : files) {
      const fs::path file = folder / "site" / path;
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << content;
    }
    fs::create_directories(folder / "site");
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
      port_ = freePort();
      if (start()) return;
    }
    throw std::runtime_error("nghttpd did not start: " + log());
  } catch (...) {
    stop();
    fs::remove_all(folder_);
    throw;
  }
}

NghttpdServer::~NghttpdServer() {
  stop();
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

// Starts nghttpd as a child; true once it accepts connections, false when it
// exited (its port was taken, say).
bool NghttpdServer::start() {
  const std::string logFile = folder_ + "/nghttpd.log";
  std::vector<std::string> args{kBinary, "-v", "-a", "127.0.0.1", "-d", folder_ + "/site", std::to_string(port_),
                                folder_ + "/server.key", folder_ + "/server.pem"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int error = posix_spawn(&pid_, kBinary, &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error("nghttpd: cannot start");
  }

  const auto deadline = Clock::now() + kStartTimeout;
  while (Clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (accepts(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop();
  throw std::runtime_error("nghttpd: no connection accepted within 20 s: " + log());
}

void NghttpdServer::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + kStopTimeout;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

platform::HttpClient::TestOptions NghttpdServer::clientOptions() const { return clientOptionsForPort(port_); }

std::string NghttpdServer::log() const {
  std::ifstream in(fs::path(folder_) / "nghttpd.log", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tavren::test
