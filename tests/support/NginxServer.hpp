#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/HttpClient.hpp"
#include "support/ServerProcess.hpp"
#include "support/TestCertificates.hpp"

namespace tavren::test {

/// One line of the server's access log.
struct NginxLogLine {
  /// Path with query, as requested.
  std::string target;
  /// "HTTP/1.1" or "HTTP/2.0".
  std::string protocol;
  /// nginx's serial number of the connection, and the request's position on it.
  long connection = 0;
  long connectionRequests = 0;
  int status = 0;
  /// Body bytes sent on the wire (after compression).
  long bodyBytes = 0;
  /// The Content-Encoding sent; empty when none.
  std::string contentEncoding;
};

/// A real nginx (HTTP/1.1 and HTTP/2 over TLS) on 127.0.0.1 and a free port,
/// run as the current user from a temporary folder that holds its
/// configuration, certificate, pid file, logs, temp paths and site.
///   /<file>           a site file, sent as it is (no compression), to a
///                     POST as to a GET (a log-in answer, say)
///   /gzip/<file>      the same file, gzip-encoded when the client accepts it
///                     (JSON files only)
///   /protocol         answers the request's protocol ("HTTP/2.0")
///   /connection       answers "<connection> <requests on it>"
///   /drop             closes the request unanswered (HTTP/2: resets the stream)
/// A second port speaks HTTP/1.1 only. An idle connection is closed after
/// `keepAlive`.
/// Started in the constructor, stopped (and its folder removed) in the
/// destructor. Throws when nginx is missing or does not start.
class NginxServer {
 public:
  /// Site files: path under the root (e.g. "api/v1/list_games") and content.
  using SiteFile = ServerProcess::SiteFile;

  explicit NginxServer(const std::vector<SiteFile>& files = {},
                       const TestCertificates& certificates = TestCertificates::shared(),
                       std::chrono::seconds keepAlive = std::chrono::seconds(300));
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  int port() const { return port_; }
  int http1Port() const { return http1Port_; }
  /// "https://127.0.0.1:<port>" followed by `target`.
  std::string url(std::string_view target) const;
  /// Test options that aim the hosts of the configured base URLs at this
  /// server and trust the shared test authority.
  platform::HttpClient::TestOptions clientOptions() const;
  /// The same, aimed at the HTTP/1.1 port.
  platform::HttpClient::TestOptions http1ClientOptions() const;

  /// The access log so far.
  std::vector<NginxLogLine> accessLog() const;
  /// Waits until the access log holds at least `count` lines; false on time-out.
  bool waitForLog(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  bool start();

  std::string binary_;
  std::string folder_;
  int port_ = 0;
  int http1Port_ = 0;
  // Stops nginx and removes the folder when destroyed, also when the
  // constructor throws.
  ServerProcess process_;
};

}  // namespace tavren::test
