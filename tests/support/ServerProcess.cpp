/*
 * Runs one server program as a child process of a test and cleans up after it. makeFolder()
 * prepares and remembers a temporary folder with certificate, key and site files; start() spawns
 * the program and polls until it exits or the caller's readiness check passes; stop() and the
 * destructor end the child and remove the folder. Static helpers probe loopback ports and read or
 * write files.
 */
#include "support/ServerProcess.hpp"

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
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tavren::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopTimeout = std::chrono::seconds(10);

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

// Writes `certificate` as PEM or, when it is null, `key`.
void writePem(const std::filesystem::path& path, X509* certificate, EVP_PKEY* key) {
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "w"), &std::fclose);
  const bool ok =
      file && (certificate != nullptr ? PEM_write_X509(file.get(), certificate)
                                      : PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr));
  if (!ok) throw std::runtime_error("cannot write " + path.string());
}

// A new folder under $TMPDIR (or /tmp) named after `prefix`.
std::string makeTemporaryFolder(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + ".XXXXXX";
  // mkdtemp replaces the six X's in place and creates the folder, so the pattern becomes its path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

}  // namespace

ServerProcess::~ServerProcess() {
  stop();
  // The error code keeps the destructor from throwing; nothing is removed when makeFolder() was
  // never called.
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

std::string ServerProcess::makeFolder(const std::string& prefix, const std::vector<SiteFile>& files,
                                      const TestCertificates& certificates) {
  folder_ = makeTemporaryFolder(prefix);
  const std::filesystem::path folder(folder_);
  writePem(folder / "server.pem", certificates.serverCertificate(), nullptr);
  writePem(folder / "server.key", nullptr, certificates.serverKey());
  std::filesystem::create_directories(folder / "site");
  for (const auto& [path, content] : files) writeFile(folder / "site" / path, content);
  return folder_;
}

bool ServerProcess::start(std::vector<std::string> args, const std::string& logFile,
                          const std::function<bool()>& ready) {
  // argv points into `args`, taken by value, so the strings stay alive through posix_spawn.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // The actions run in order in the child, so stderr copies the stdout just opened and both land
  // in `logFile`.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // The test's blocked or ignored signals are not the server's.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  // Clearing the mask and restoring default handlers means the SIGTERM from stop() is acted on.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // argv[0] is used as a path; posix_spawn does not search PATH.
  const int error = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + args.front());
  }

  const auto deadline = Clock::now() + kStartTimeout;
  while (Clock::now() < deadline) {
    int status = 0;
    // A reaped exit means the program gave up, e.g. on a taken port; clearing pid_ keeps stop()
    // from signalling a reused id.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Stopped before throwing, so the program does not outlive the fixture.
  stop();
  throw std::runtime_error(args.front() + ": not ready within 20 s: " + readFile(logFile));
}

void ServerProcess::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + kStopTimeout;
  int status = 0;
  // Polls for up to 10 s; the pid or an error from waitpid ends the loop, and past the deadline
  // SIGKILL plus a blocking wait reaps the child.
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

int ServerProcess::freePort() {
  // The kernel picks the port, getsockname reports it, and the socket is closed, so the port is
  // free but not reserved once this returns.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (fd >= 0) close(fd);
  if (!ok) throw std::runtime_error("no free port on 127.0.0.1");
  return ntohs(address.sin_port);
}

bool ServerProcess::accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address = loopback(port);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

void ServerProcess::writeFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
  // flush() reports a failed open or write that plain << would leave unnoticed.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string ServerProcess::readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened yields an empty string rather than an exception.
  text << in.rdbuf();
  return text.str();
}

}  // namespace tavren::test
