/*
 * Implements an HTTPS test backend on loopback in which cpp-httplib parses and answers requests
 * while this code owns the sockets and TLS. An acceptor thread polls the listener and starts one
 * serving thread per connection. Each serving thread wraps its SSL object in a TlsStream that
 * copies every byte read into a thread-local Connection, so the raw head can be parsed again in
 * wire order. httplib calls arrived once the head is in and answer once the body is read; both
 * look up the scripted reply under the shared mutex, record the request and wake waiters.
 * clientOptionsForPort points the HTTP client's base hosts at a port, and the fixture sets this up
 * and tears it down around each test.
 */
#include "support/LoopbackBackend.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/APIEnvironment.hpp"
#include "core/Environment.hpp"
#include "manager/PreferenceData.hpp"
#include "support/MainQueuePump.hpp"

namespace tavren::test {
namespace {

// Slice for every poll, so the acceptor and idle connections notice stopping within about this
// long.
constexpr int kPollMilliseconds = 20;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // Lowercases each byte as unsigned char before comparing, so field names match regardless of
  // case; strings of different lengths never match.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Thrown from the request set-up to end a connection without an answer.
struct CloseConnection {};

// What one connection's thread is working on.
struct Connection {
  // Number of the accepted connection, 1 for the first, copied into each RecordedRequest.
  std::size_t ordinal = 0;
  std::size_t requests = 0;  // requests that arrived on it, the current one included
  std::string received;      // bytes of the current request, as read
};
// Lets record(), which is called from httplib's callbacks, reach the serving thread's Connection;
// serve sets it for the whole of its run.
thread_local Connection* currentConnection = nullptr;

// Request line and header fields of the raw bytes of one request.
void parseHead(const std::string& raw, RecordedRequest& request) {
  // Without a blank line, end is npos and substr takes the whole text as the head.
  const std::size_t end = raw.find("\r\n\r\n");
  const std::string head = raw.substr(0, end);
  std::size_t lineStart = 0;
  bool first = true;
  // The <= lets a head whose last line has no CRLF still yield that line; stepping two past the
  // end then ends the loop.
  while (lineStart <= head.size()) {
    std::size_t lineEnd = head.find("\r\n", lineStart);
    if (lineEnd == std::string::npos) lineEnd = head.size();
    const std::string line = head.substr(lineStart, lineEnd - lineStart);
    if (first) {
      const std::size_t space1 = line.find(' ');
      // For "GET /a?b=1 HTTP/1.1", method becomes "GET" and target "/a?b=1"; the protocol after
      // the second space is dropped.
      const std::size_t space2 = line.find(' ', space1 + 1);
      request.method = line.substr(0, space1);
      request.target = line.substr(space1 + 1, space2 - space1 - 1);
      first = false;
    } else if (const std::size_t colon = line.find(':'); colon != std::string::npos) {
      // Lines without a colon are skipped; only leading spaces and tabs are dropped from the
      // value.
      std::size_t valueStart = colon + 1;
      while (valueStart < line.size() && (line[valueStart] == ' ' || line[valueStart] == '\t')) ++valueStart;
      request.headers.emplace_back(line.substr(0, colon), line.substr(valueStart));
    }
    lineStart = lineEnd + 2;
  }
}

// An httplib stream over one accepted TLS connection, keeping a copy of
// every byte read.
class TlsStream final : public httplib::Stream {
 public:
  TlsStream(SSL* ssl, int fd, Connection& connection) : ssl_(ssl), fd_(fd), connection_(connection) {}

  // Always reports ready, leaving any blocking to SSL_read and SSL_write; serve waits for
  // readability itself before each request.
  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }

  ssize_t read(char* ptr, size_t size) override {
    // The size is clamped because SSL_read takes an int; any result of 0 or less, a close
    // included, goes to httplib as an error.
    const int n = SSL_read(ssl_, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
    if (n <= 0) return -1;
    // parseHead later reads this copy, so field order and spelling stay as sent.
    connection_.received.append(ptr, static_cast<size_t>(n));
    return n;
  }

  ssize_t write(const char* ptr, size_t size) override {
    size_t written = 0;
    while (written < size) {
      const int n = SSL_write(ssl_, ptr + written, static_cast<int>(std::min<size_t>(size - written, INT_MAX)));
      if (n <= 0) return -1;
      written += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(written);
  }

  // Both overrides share one helper; if the query fails, ip and port keep the caller's values.
  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(getsockname, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  void address(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    if (query(fd_, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof(text));
    ip = text;
    port = ntohs(peer.sin_port);
  }

  SSL* ssl_;
  int fd_;
  Connection& connection_;
};

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  if (auto position = headerPosition(name)) return headers[*position].second;
  return std::nullopt;
}

std::optional<std::size_t> RecordedRequest::headerPosition(std::string_view name) const {
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (equalsIgnoringCase(headers[i].first, name)) return i;
  }
  return std::nullopt;
}

// httplib parses, routes and writes answers; this class accepts the TCP
// connections and runs TLS on them.
class LoopbackBackend::Server final : public httplib::Server {
 public:
  explicit Server(const TestCertificates& certificates) {
    context_ = SSL_CTX_new(TLS_server_method());
    if (context_ == nullptr || SSL_CTX_use_certificate(context_, certificates.serverCertificate()) != 1 ||
        SSL_CTX_use_PrivateKey(context_, certificates.serverKey()) != 1) {
      throw std::runtime_error("loopback backend: TLS set-up failed");
    }

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, SOMAXCONN) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("loopback backend: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    // httplib reads this to tell whether the server is shutting down.
    svr_sock_ = listener_;
    // A high cap so one connection can carry many requests; tests count connections to check
    // reuse.
    set_keep_alive_max_count(1000000);

    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
      answer(request, response);
    };
    // Every path for these six methods goes to answer, which does its own routing through the
    // script map.
    Get(".*", handler);
    Post(".*", handler);
    Put(".*", handler);
    Patch(".*", handler);
    Delete(".*", handler);
    Options(".*", handler);

    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~Server() override {
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex so the acceptor, and any answer waiting on changed_ during a delay,
      // both see it.
      stopping_ = true;
    }
    changed_.notify_all();
    svr_sock_ = INVALID_SOCKET;
    acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      // Shutting down the open sockets without closing them makes blocked reads fail so serving
      // threads return; each serve closes its own descriptor.
      for (const int fd : open_) shutdown(fd, SHUT_RDWR);
    }
    // No lock is needed here because the acceptor, the only thread that adds to
    // connectionThreads_, has been joined.
    for (auto& thread : connectionThreads_) thread.join();
    close(listener_);
    SSL_CTX_free(context_);
  }

  int port() const { return port_; }

  void script(const std::string& method, const std::string& path, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    // A later call for the same method and path replaces the earlier reply.
    script_[{method, path}] = std::move(reply);
  }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Woken by each recorded request; returns true at once if enough are already in.
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
  }

  std::size_t connectionCount() const {
    std::lock_guard lock(mutex_);
    return accepted_;
  }

 private:
  void acceptLoop() {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
      }
      pollfd ready{listener_, POLLIN, 0};
      if (poll(&ready, 1, kPollMilliseconds) <= 0) continue;
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
      // The lock covers both the stopping check and the insert, so the destructor's shutdown loop
      // sees every descriptor a serving thread will use.
      std::lock_guard lock(mutex_);
      if (stopping_) {
        close(fd);
        return;
      }
      // Pre-increment, so the first connection gets 1.
      const std::size_t ordinal = ++accepted_;
      open_.insert(fd);
      connectionThreads_.emplace_back([this, fd, ordinal] { serve(fd, ordinal); });
    }
  }

  bool stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  // Waits until the next request's bytes arrive; false when the peer or the
  // backend is done.
  bool waitReadable(SSL* ssl, int fd) const {
    // Bytes already decrypted and buffered inside SSL count as readable without polling the
    // socket.
    while (SSL_pending(ssl) == 0) {
      if (stopping()) return false;
      pollfd ready{fd, POLLIN, 0};
      const int n = poll(&ready, 1, kPollMilliseconds);
      if (n < 0) return false;
      // Readable can also mean the peer closed; the read inside process_request then fails and
      // ends the loop.
      if (n > 0) return true;
    }
    return true;
  }

  void serve(int fd, std::size_t ordinal) {
    Connection connection;
    connection.ordinal = ordinal;
    currentConnection = &connection;
    SSL* ssl = SSL_new(context_);
    if (ssl != nullptr && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
      TlsStream stream(ssl, fd, connection);
      for (;;) {
        if (!waitReadable(ssl, fd)) break;
        connection.received.clear();
        bool closeRequested = false;
        bool ok = false;
        try {
          // httplib calls the last argument once the head is parsed; arrived may throw
          // CloseConnection through process_request to drop the connection unanswered.
          ok = process_request(stream, false, closeRequested, [this](httplib::Request& request) { arrived(request); });
        } catch (const CloseConnection&) {
          ok = false;
        }
        if (!ok || closeRequested) break;
      }
    }
    // Empties OpenSSL's per-thread error queue left by failed reads or a failed handshake.
    ERR_clear_error();
    SSL_free(ssl);
    currentConnection = nullptr;
    std::lock_guard lock(mutex_);
    // The descriptor leaves open_ under the lock before it closes, so the destructor never shuts
    // down a reused descriptor number.
    open_.erase(fd);
    close(fd);
  }

  RecordedRequest record(const std::string& body) const {
    RecordedRequest recorded;
    // Depends on currentConnection, so it may only run on a serving thread inside process_request.
    parseHead(currentConnection->received, recorded);
    recorded.body = body;
    recorded.connection = currentConnection->ordinal;
    return recorded;
  }

  std::optional<ScriptedReply> scriptFor(const std::string& method, const std::string& path) const {
    auto found = script_.find({method, path});
    if (found == script_.end()) return std::nullopt;
    return found->second;
  }

  // Request line and header fields are in; the body is not read yet.
  void arrived(httplib::Request& request) {
    std::unique_lock lock(mutex_);
    // Keyed by request.path, which has no query, matching how scripts are stored.
    const auto reply = scriptFor(request.method, request.path);
    // Counts every request that reaches this point, so the second request on a connection is the
    // first reused one.
    const bool reused = ++currentConnection->requests > 1;
    if (reply && (reply->closeOnArrival || (reply->closeOnReuse && reused))) {
      // Recorded with an empty body, since the body is never read.
      requests_.push_back(record({}));
      lock.unlock();
      changed_.notify_all();
      throw CloseConnection{};
    }
    if (reply && !reply->compressible) {
      // httplib compresses only what the client says it accepts.
      request.headers.erase("Accept-Encoding");
    }
  }

  void answer(const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(mutex_);
    // Recorded before any delay so waitForRequests sees the request while its answer is still
    // held.
    requests_.push_back(record(request.body));
    const auto reply = scriptFor(request.method, request.path);
    changed_.notify_all();
    if (!reply) {
      response.status = 404;
      return;
    }
    // Waiting on changed_ lets the destructor's notify cut the delay short; other wake-ups
    // re-check the predicate and keep waiting.
    if (reply->delay.count() > 0) changed_.wait_for(lock, reply->delay, [this] { return stopping_; });
    lock.unlock();

    response.status = reply->status;
    for (const auto& [name, value] : reply->headers) response.set_header(name, value);
    if (reply->dropMidReply) {
      auto body = std::make_shared<std::string>(reply->body);
      // Example: a 10-byte body sends bytes 0 to 4 under a Content-Length of 10; once offset
      // reaches 5 the provider returns false.
      const std::size_t half = body->size() / 2;
      response.set_content_provider(body->size(), reply->contentType,
                                    [body, half](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset >= half) return false;  // ends the connection
                                      return sink.write(body->data() + offset, half - offset);
                                    });
    } else if (!reply->body.empty()) {
      response.set_content(reply->body, reply->contentType);
    }
  }

  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  // Connections accepted so far; ordinals are taken from it.
  std::size_t accepted_ = 0;
  // Descriptors still being served, which the destructor shuts down.
  std::set<int> open_;
  std::vector<std::thread> connectionThreads_;
  std::map<std::pair<std::string, std::string>, ScriptedReply> script_;
  std::vector<RecordedRequest> requests_;
};

LoopbackBackend::LoopbackBackend(const TestCertificates& certificates)
    : server_(std::make_unique<Server>(certificates)) {}

LoopbackBackend::~LoopbackBackend() = default;

int LoopbackBackend::port() const { return server_->port(); }

std::string LoopbackBackend::url(std::string_view target) const {
  return "https://127.0.0.1:" + std::to_string(port()) + std::string(target);
}

void LoopbackBackend::reply(const std::string& method, const std::string& path, ScriptedReply reply) {
  server_->script(method, path, std::move(reply));
}

std::vector<RecordedRequest> LoopbackBackend::requests() const { return server_->requests(); }

bool LoopbackBackend::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  return server_->waitForRequests(count, timeout);
}

std::size_t LoopbackBackend::connectionCount() const { return server_->connectionCount(); }

platform::HttpClient::TestOptions LoopbackBackend::clientOptions() const { return clientOptionsForPort(port()); }

platform::HttpClient::TestOptions clientOptionsForPort(int serverPort) {
  platform::HttpClient::TestOptions options;
  options.caFile = TestCertificates::shared().caFile();
  const std::string target = ":127.0.0.1:" + std::to_string(serverPort);
  for (Environment::Case c : {Environment::PROD, Environment::DEV, Environment::STG}) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    char* host = nullptr;
    char* port = nullptr;
    // A base URL that curl cannot parse or that has no host is skipped.
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, Environment(c).rawValue().c_str(), 0) != CURLUE_OK ||
        curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
      continue;
    }
    std::vector<std::string> ports{"443", "8443"};
    // CURLU_DEFAULT_PORT gives the scheme's port when the URL names none, so a plain https URL
    // yields 443, already in the list.
    if (curl_url_get(handle.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.emplace_back(port);
      curl_free(port);
    }
    for (const auto& p : ports) {
      std::string entry = std::string(host) + ":" + p + target;
      // Environments that share a host and port add their entry only once.
      if (std::find(options.connectTo.begin(), options.connectTo.end(), entry) == options.connectTo.end()) {
        options.connectTo.push_back(std::move(entry));
      }
    }
    curl_free(host);
  }
  return options;
}

void LoopbackBackend::routeClient() const { platform::HttpClient::setTestOptions(clientOptions()); }

void LoopbackBackendTest::SetUp() {
  PreferenceData().removeCredentials();
  sharedAPIEnvironment().setApiEnvironment(Environment::DEV);
  backend_ = std::make_unique<LoopbackBackend>();
  backend_->routeClient();
}

void LoopbackBackendTest::TearDown() {
  backend_.reset();
  // Waits up to 30 s for requests still in flight after the backend is gone, then runs their
  // queued completions before the client options are cleared.
  pumpUntil([] { return platform::HttpClient::shared().inFlight() == 0; }, std::chrono::seconds(30));
  drainMainQueue();
  platform::HttpClient::setTestOptions({});
  sharedAPIEnvironment().setApiEnvironment(Environment::DEV);
  PreferenceData().removeCredentials();
}

}  // namespace tavren::test
