#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/HttpClient.hpp"
#include "support/TestCertificates.hpp"

namespace tavren::test {

/// What the backend answers for one method and path.
struct ScriptedReply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  /// Extra header fields of the reply (a "Location" for a redirect, say).
  std::vector<std::pair<std::string, std::string>> headers;
  /// Waited before answering (cut short when the backend stops).
  std::chrono::milliseconds delay{0};
  /// Sends the status line, the header fields with the full Content-Length
  /// and half of the body, then closes the connection.
  bool dropMidReply = false;
  /// Closes the connection as soon as the request line and header fields
  /// arrived, without reading the body or answering.
  bool closeOnArrival = false;
  /// The same, but only for a request that is not the first on its
  /// connection: a server closing an idle connection as the request arrives.
  bool closeOnReuse = false;
  /// The body may be sent compressed when the client accepts it.
  bool compressible = true;
};

/// One request as the backend received it.
struct RecordedRequest {
  std::string method;
  /// Path with query, as sent.
  std::string target;
  /// Header fields in the order sent; values as sent, leading blanks dropped.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  /// Which accepted TCP connection it came on, counting from 1.
  std::size_t connection = 0;

  /// The first field of that name (ignoring case).
  std::optional<std::string> header(std::string_view name) const;
  /// Position of the first field of that name (ignoring case) among headers.
  std::optional<std::size_t> headerPosition(std::string_view name) const;
};

/// An in-process HTTPS/1.1 backend on 127.0.0.1 and a free port: requests are
/// parsed, routed and answered by cpp-httplib over TLS connections accepted
/// here, so every request is recorded with its header fields in wire order
/// and every accepted TCP connection is counted. Unscripted paths answer 404.
/// Starts in the constructor, stops in the destructor.
class LoopbackBackend {
 public:
  /// Serves the server certificate of `certificates`.
  explicit LoopbackBackend(const TestCertificates& certificates = TestCertificates::shared());
  ~LoopbackBackend();
  LoopbackBackend(const LoopbackBackend&) = delete;
  LoopbackBackend& operator=(const LoopbackBackend&) = delete;

  int port() const;
  /// "https://127.0.0.1:<port>" followed by `target`.
  std::string url(std::string_view target) const;

  /// Scripts the answer for `method` and `path` (without query).
  void reply(const std::string& method, const std::string& path, ScriptedReply reply);

  std::vector<RecordedRequest> requests() const;
  /// Waits until at least `count` requests arrived; false on time-out.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  /// TCP connections accepted so far.
  std::size_t connectionCount() const;

  /// Test options that aim the hosts of the configured base URLs (ports 443
  /// and 8443, and any port a base URL names) at this backend and trust the
  /// shared test authority, so verification stays on.
  platform::HttpClient::TestOptions clientOptions() const;
  /// HttpClient::setTestOptions(clientOptions()).
  void routeClient() const;

 private:
  class Server;
  std::unique_ptr<Server> server_;
};

/// Test options that aim the hosts of the configured base URLs (ports 443
/// and 8443, and any port a base URL names) at 127.0.0.1:`serverPort` and
/// trust the shared test authority.
platform::HttpClient::TestOptions clientOptionsForPort(int serverPort);

/// Fixture for tests that talk HTTP: a fresh backend per test with the client
/// routed to it, the development environment and no stored credentials.
/// Tests must wait for their own completions; TearDown stops the backend,
/// lets what is still in flight finish and clears the client's test options.
class LoopbackBackendTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  LoopbackBackend& backend() { return *backend_; }

  std::unique_ptr<LoopbackBackend> backend_;
};

}  // namespace tavren::test
