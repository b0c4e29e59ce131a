#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/HttpClient.hpp"
#include "support/ServerProcess.hpp"
#include "support/TestCertificates.hpp"

namespace tavren::test {

/// nghttpd, nghttp2's strict HTTP/2 server, over TLS on 127.0.0.1 and a free
/// port, serving files from a temporary folder. It resets any stream whose
/// header fields break HTTP/2's rules (a value with outer white space, say).
/// Run with -v: every frame and header field it receives goes to its log.
/// Started in the constructor, stopped (and its folder removed) in the
/// destructor. Throws when nghttpd is missing or does not start.
class NghttpdServer {
 public:
  /// Site files: path under the root (e.g. "api/v1/currencies") and content.
  using SiteFile = ServerProcess::SiteFile;

  explicit NghttpdServer(const std::vector<SiteFile>& files,
                         const TestCertificates& certificates = TestCertificates::shared());
  ~NghttpdServer();
  NghttpdServer(const NghttpdServer&) = delete;
  NghttpdServer& operator=(const NghttpdServer&) = delete;

  int port() const { return port_; }
  /// Test options that aim the hosts of the configured base URLs at this
  /// server and trust the shared test authority.
  platform::HttpClient::TestOptions clientOptions() const;
  /// What nghttpd printed so far.
  std::string log() const;

 private:
  bool start();

  std::string folder_;
  int port_ = 0;
  // Stops nghttpd and removes the folder when destroyed, also when the
  // constructor throws.
  ServerProcess process_;
};

}  // namespace tavren::test
