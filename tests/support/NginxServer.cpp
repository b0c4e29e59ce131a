/*
 * Runs nginx as a test server. It finds the binary, builds a folder with certificates and site
 * files, writes a configuration bound to two fresh loopback ports and starts nginx through
 * ServerProcess, retrying with new ports when nginx exits early. Tests then learn what nginx did
 * by parsing its access log, whose format matches the fields of NginxLogLine, and can poll until
 * enough requests have been logged.
 */
#include "support/NginxServer.hpp"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/LoopbackBackend.hpp"

namespace tavren::test {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Takes the first fixed install path the current user may execute; PATH is not searched, and
// finding none throws at once.
std::string findNginx() {
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  throw std::runtime_error("nginx: not installed (scripts/install-deps installs nginx-light)");
}

// Every path nginx writes (pid, lock, logs, temp) lies inside `folder`, so it runs as an ordinary
// user. daemon off and master_process off keep a single foreground process, which is the child
// ServerProcess signals and waits for. The log format lists exactly the fields accessLog() reads,
// in order, with the encoding quoted so an empty value is still one field.
std::string configuration(const fs::path& folder, int port, int http1Port, std::chrono::seconds keepAlive) {
  const std::string d = folder.string();
  // Kept as written: one configuration line per source line.
  // clang-format off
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
         "  keepalive_timeout " + std::to_string(keepAlive.count()) + "s;\n"
         "  server {\n"
         "    listen 127.0.0.1:" + std::to_string(port) + " ssl http2;\n"
         "    listen 127.0.0.1:" + std::to_string(http1Port) + " ssl;\n"
         "    ssl_certificate " + d + "/server.pem;\n"
         "    ssl_certificate_key " + d + "/server.key;\n"
         "    ssl_protocols TLSv1.2 TLSv1.3;\n"
         "    root " + d + "/site;\n"
         "    gzip off;\n"
         "    error_page 405 =200 $uri;\n"  // a POST to a site file gets the file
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
  // clang-format on
}

}  // namespace

// binary_ is resolved in the initializer, so a missing nginx throws before any folder is made.
NginxServer::NginxServer(const std::vector<SiteFile>& files, const TestCertificates& certificates,
                         std::chrono::seconds keepAlive)
    : binary_(findNginx()) {
  folder_ = process_.makeFolder("tavren-nginx", files, certificates);
  const fs::path folder(folder_);
  fs::create_directories(folder / "temp");
  for (int attempt = 0; attempt < ServerProcess::kStartAttempts; ++attempt) {
    port_ = ServerProcess::freePort();
    // Repeats until the HTTP/1.1 port differs from the HTTP/2 one, since freePort() may return the
    // same number twice.
    do {
      http1Port_ = ServerProcess::freePort();
    } while (http1Port_ == port_);
    ServerProcess::writeFile(folder / "nginx.conf", configuration(folder, port_, http1Port_, keepAlive));
    // A false start means nginx exited, typically on a port taken meanwhile; the next attempt
    // picks new ports and rewrites the configuration.
    if (start()) return;
  }
  throw std::runtime_error("nginx did not start: " + ServerProcess::readFile(folder / "error.log") +
                           ServerProcess::readFile(folder / "stderr.log"));
}

NginxServer::~NginxServer() = default;

// Starts nginx in the foreground as a child; true once it accepts
// connections, false when it exited (its port was taken, say).
bool NginxServer::start() {
  // -p sets the prefix, -c the configuration, -e the early error log. Ready only once both
  // listeners accept, so neither port is used before nginx serves it.
  return process_.start({binary_, "-p", folder_ + "/", "-c", folder_ + "/nginx.conf", "-e", folder_ + "/error.log"},
                        folder_ + "/stderr.log",
                        [this] { return ServerProcess::accepts(port_) && ServerProcess::accepts(http1Port_); });
}

std::string NginxServer::url(std::string_view target) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

platform::HttpClient::TestOptions NginxServer::clientOptions() const { return clientOptionsForPort(port_); }

platform::HttpClient::TestOptions NginxServer::http1ClientOptions() const { return clientOptionsForPort(http1Port_); }

std::vector<NginxLogLine> NginxServer::accessLog() const {
  std::vector<NginxLogLine> lines;
  std::istringstream log(ServerProcess::readFile(fs::path(folder_) / "access.log"));
  std::string text;
  while (std::getline(log, text)) {
    std::istringstream fields(text);
    NginxLogLine line;
    std::string encoding;
    // Reads the seven space-separated fields in log_format order; a line with fewer is skipped.
    if (!(fields >> line.target >> line.protocol >> line.connection >> line.connectionRequests >> line.status >>
          line.bodyBytes >> encoding)) {
      continue;  // a line still being written
    }
    // Strips the quotes of the last field: "gzip" becomes gzip, and nginx's "-" for an unset
    // header becomes empty.
    if (encoding.size() >= 2) encoding = encoding.substr(1, encoding.size() - 2);
    line.contentEncoding = encoding == "-" ? "" : encoding;
    lines.push_back(std::move(line));
  }
  return lines;
}

bool NginxServer::waitForLog(std::size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  // Re-reads and re-parses the whole log every 10 ms until it holds `count` lines or the deadline
  // passes.
  while (accessLog().size() < count) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tavren::test
