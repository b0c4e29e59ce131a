#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavren/core/Bytes.hpp"

namespace tavren {
class LoggerManagerProvider;
}  // namespace tavren

namespace tavren::platform {

class HttpWorker;

/// A fully prepared HTTP request.
struct HttpRequest {
  std::string url;
  std::string method;
  /// Header fields, sent in this order.
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<Bytes> body;
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

/// The raw outcome of one transfer. Any HTTP status is a completed transfer.
struct HttpResponse {
  /// The reply's status code; absent when no complete reply arrived.
  std::optional<std::int64_t> status;
  /// The body bytes (decoded from any content encoding); absent when none.
  std::optional<Bytes> body;
  /// Set only when the transfer did not complete: the transport's error text.
  std::optional<std::string> error;
};

/// The process-wide HTTP client: libcurl's multi interface driven by one
/// worker thread, with one shared connection cache. Connections are kept
/// alive and reused, HTTP/2 is used over TLS when the server offers it, only
/// https URLs are sent, TLS 1.2 is the least version accepted, the peer's
/// certificate and host name are always verified and redirects are never
/// followed. An answer whose body, after content decoding, is larger than
/// kMaxBodyBytes ends as a transport failure. No header field value may start
/// or end in white space, nor hold a line break.
///
/// A GET or HEAD that went out on a reused connection and was cut off by the
/// server's close before any answer is sent once more, on a new connection,
/// within the same time-out; one that failed before it went out (a name
/// lookup, a connect, a TLS handshake) is not. A request other
/// than a GET or HEAD is sent at most once: it rides an open connection idle
/// for under a second, and where curl would send it again the call fails
/// with a transport error instead. TLS trust is set up once
/// per process and TLS sessions are resumed. Each host
/// gets a few connections; requests beyond what they carry wait in the
/// client's queue, and a request's time-out starts when it leaves that queue.
/// In DEV, each transfer that fails without an answer writes one line naming
/// curl's error text and the host.
///
/// The worker is started by the first request and joined at process exit;
/// requests still in flight then are abandoned and never answered. A forked
/// child starts a worker of its own for the requests it sends.
class HttpClient {
 public:
  using ResponseHandler = std::function<void(HttpResponse)>;

  /// Largest body kept, counted after content decoding.
  static constexpr std::size_t kMaxBodyBytes = 8u << 20;

  /// Overrides for tests only: a CA bundle to trust instead of the system's,
  /// curl "connect to" entries ("HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT"),
  /// an upper bound for every request's time-out, and the logger of failed
  /// transfers (the library's own when null).
  struct TestOptions {
    std::optional<std::string> caFile;
    std::vector<std::string> connectTo;
    std::optional<std::chrono::milliseconds> maxTimeout;
    std::shared_ptr<LoggerManagerProvider> log = nullptr;
  };

  /// Made on first use, never destroyed.
  static HttpClient& shared();

  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  /// Starts the transfer and returns at once. Callable from any thread.
  /// `completion` is called exactly once, on MainQueue::main(), unless the
  /// process exits first.
  void send(HttpRequest request, ResponseHandler completion);

  /// Applies to transfers sent after the call.
  static void setTestOptions(TestOptions options);

  /// Requests sent whose completion has not run yet.
  std::size_t inFlight() const;

  /// The User-Agent header value the client sends.
  static std::string userAgent();

 private:
  friend class ProcessHooks;

  HttpClient();
  ~HttpClient();

  void stopAtExit();
  void dropWorkerInForkedChild();

  mutable std::mutex mutex_;
  // Guarded by mutex_.
  HttpWorker* worker_ = nullptr;  // the running one, started by the first request
  // Every worker this process image started; a forked child keeps its
  // parent's here, never running, so they stay owned.
  std::vector<std::unique_ptr<HttpWorker>> workers_;
  std::shared_ptr<const TestOptions> options_;
  bool exiting_ = false;
};

}  // namespace tavren::platform
