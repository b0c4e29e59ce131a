#include "support/NginxServer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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

constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopTimeout = std::chrono::seconds(10);
constexpr int kStartAttempts = 5;  // another process may take the free port first

std::string findNginx() {
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  throw std::runtime_error("nginx: not installed (scripts/install-deps installs nginx-light)");
}

void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out.flush()) throw std::runtime_error("nginx: cannot write " + path.string());
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writePem(const fs::path& path, X509* certificate, EVP_PKEY* key) {
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "w"), &std::fclose);
  const bool ok = file && (certificate != nullptr ? PEM_write_X509(file.get(), certificate)
                                                   : PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0,
                                                                          nullptr, nullptr));
  if (!ok) throw std::runtime_error("nginx: cannot write " + path.string());
}

// A port the kernel reports free on 127.0.0.1 at the moment of asking.
int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("nginx: socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  close(fd);
  if (!ok) throw std::runtime_error("nginx: no free port");
  return ntohs(address.sin_port);
}

bool accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

std::string configuration(const fs::path& folder, int port, int http1Port) {
  const std::string d = folder.string();
  return "daemon off;\n"
         "master_process off;\n"
         "pid " + d + "/nginx.pid;\n"
         "lock_file " + d + "/nginx.lock;\n"
         "error_log " + d + "/error.log warn;\n"
         "events { worker_connections 256; }\n"
         "http {\n"
         "  client_body_temp_path " + d + "/temp/body;\n"
         "  proxy_temp_path " + d + "/temp/proxy;\n"
         "  fastcgi_temp_path " + d + "/temp/fastcgi;\n"
         "  uwsgi_temp_path " + d + "/temp/uwsgi;\n"
         "  scgi_temp_path " + d + "/temp/scgi;\n"
         "  types { application/json json; }\n"
         "  default_type application/octet-stream;\n"
         "  log_format tavren '$request_uri $server_protocol $connection $connection_requests $status "
         "$body_bytes_sent \"$sent_http_content_encoding\"';\n"
         "  access_log " + d + "/access.log tavren;\n"
         "  keepalive_requests 100000;\n"
         "  keepalive_timeout 300s;\n"
         "  server {\n"
         "    listen 127.0.0.1:" + std::to_string(port) + " ssl http2;\n"
         "    listen 127.0.0.1:" + std::to_string(http1Port) + " ssl;\n"
         "    ssl_certificate " + d + "/server.pem;\n"
         "    ssl_certificate_key " + d + "/server.key;\n"
         "    ssl_protocols TLSv1.2 TLSv1.3;\n"
         "    root " + d + "/site;\n"
         "    gzip off;\n"
         "    location = /protocol { default_type text/plain; return 200 \"$server_protocol\"; }\n"
         "    location = /connection { default_type text/plain; return 200 \"$connection $connection_requests\"; }\n"
         "    location = /drop { return 444; }\n"
         "    location /gzip/ {\n"
         "      alias " + d + "/site/;\n"
         "      gzip on;\n"
         "      gzip_types application/json;\n"
         "      gzip_min_length 1;\n"
         "    }\n"
         "  }\n"
         "}\n";
}

}  // namespace

NginxServer::NginxServer(const std::vector<SiteFile>& files, const TestCertificates& certificates) {
  const std::string binary = findNginx();
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tavren-nginx.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("nginx: cannot make a temporary folder");
  folder_ = pattern;
  try {
    const fs::path folder(folder_);
    fs::create_directories(folder / "temp");
    fs::create_directories(folder / "site");
    writePem(folder / "server.pem", certificates.serverCertificate(), nullptr);
    writePem(folder / "server.key", nullptr, certificates.serverKey());
    for (const auto& [path, content] : files) writeFile(folder / "site" / path, content);
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
      port_ = freePort();
      do {
        http1Port_ = freePort();
      } while (http1Port_ == port_);
      writeFile(folder / "nginx.conf", configuration(folder, port_, http1Port_));
      if (start()) return;
    }
    throw std::runtime_error("nginx did not start: " + readFile(folder / "error.log") +
                             readFile(folder / "stderr.log"));
  } catch (...) {
    stop();
    fs::remove_all(folder_);
    throw;
  }
}

NginxServer::~NginxServer() {
  stop();
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

// Starts nginx in the foreground as a child; true once it accepts
// connections, false when it exited (its port was taken, say).
bool NginxServer::start() {
  const std::string binary = findNginx();
  const std::string conf = folder_ + "/nginx.conf";
  const std::string log = folder_ + "/stderr.log";
  std::vector<std::string> args{binary, "-p", folder_ + "/", "-c", conf, "-e", folder_ + "/error.log"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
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
  const int error = posix_spawn(&pid_, binary.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error("nginx: cannot start " + binary);
  }

  const auto deadline = Clock::now() + kStartTimeout;
  while (Clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (accepts(port_) && accepts(http1Port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop();
  throw std::runtime_error("nginx: no connection accepted within 20 s: " + readFile(fs::path(folder_) / "error.log"));
}

void NginxServer::stop() {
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

std::string NginxServer::url(std::string_view target) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

platform::HttpClient::TestOptions NginxServer::clientOptions() const { return clientOptionsForPort(port_); }

platform::HttpClient::TestOptions NginxServer::http1ClientOptions() const {
  return clientOptionsForPort(http1Port_);
}

std::vector<NginxLogLine> NginxServer::accessLog() const {
  std::vector<NginxLogLine> lines;
  std::istringstream log(readFile(fs::path(folder_) / "access.log"));
  std::string text;
  while (std::getline(log, text)) {
    std::istringstream fields(text);
    NginxLogLine line;
    std::string encoding;
    if (!(fields >> line.target >> line.protocol >> line.connection >> line.connectionRequests >> line.status >>
          line.bodyBytes >> encoding)) {
      continue;  // a line still being written
    }
    if (encoding.size() >= 2) encoding = encoding.substr(1, encoding.size() - 2);
    line.contentEncoding = encoding == "-" ? "" : encoding;
    lines.push_back(std::move(line));
  }
  return lines;
}

bool NginxServer::waitForLog(std::size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  while (accessLog().size() < count) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tavren::test
