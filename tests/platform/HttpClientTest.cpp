/*
 * Tests HttpClient against the loopback TLS backend that the fixture provides. Each test scripts
 * replies on the backend, sends through HttpClient::shared(), pumps the main queue until the
 * completion callback has stored a response, and then checks both that response and what the
 * backend recorded. The tests cover field order and defaults, rejection of line breaks in fields,
 * methods and bodies, gzip decoding, unfollowed redirects, connection reuse, sends from many
 * threads, time-outs, certificate checks, the https-only rule, the body size limit, exit with
 * transfers in flight and fork. The sanitizer hooks at the top change only the forked child's
 * behaviour.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/HttpClient.hpp"
#include "support/LoopbackBackend.hpp"
#include "support/MainQueuePump.hpp"
#include "tavren/platform/MainQueue.hpp"
#include "tavren_build/BuildSettings.hpp"

namespace {
// Set only inside the fork test's child. __lsan_is_turned_off reads it so that the leak check is
// skipped in that child and nowhere else.
bool inForkedChild = false;
}  // namespace

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The fork test's child starts a thread of its own.
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }
#endif
#if __has_feature(address_sanitizer)
// Clang reports AddressSanitizer through __has_feature, while GCC defines __SANITIZE_ADDRESS__.
// This macro lets the single #if below cover both compilers.
#define TAVREN_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TAVREN_TEST_ASAN)
// A forked child cannot see what its parent's other threads (the backend's,
// the parent's worker) held, so its leak check would report all of that.
extern "C" int __lsan_is_turned_off() { return inForkedChild ? 1 : 0; }
#endif

namespace tavren::platform {
namespace {

using test::RecordedRequest;
using test::ScriptedReply;

// Copies the characters byte for byte. No terminator is added, so an empty string gives empty
// Bytes.
Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Window bits of 15 + 16 make zlib write a gzip header and trailer instead of a zlib one. Sizing
// the output with deflateBound lets a single Z_FINISH call finish the stream. The string is then
// trimmed to total_out.
std::string gzip(const std::string& text) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// backend_ and backend() come from LoopbackBackendTest, so every URL built here points at that
// backend.
class HttpClientTest : public test::LoopbackBackendTest {
 protected:
  HttpRequest get(const std::string& target) const {
    HttpRequest request;
    request.url = backend_->url(target);
    request.method = "GET";
    return request;
  }

  // Blocks the caller by pumping the main queue for up to 20 s. The callback writes into a local
  // optional through a reference. On time-out the EXPECT fails and a default-constructed
  // HttpResponse is returned.
  HttpResponse send(HttpRequest request) {
    std::optional<HttpResponse> response;
    HttpClient::shared().send(std::move(request), [&response](HttpResponse r) { response = std::move(r); });
    EXPECT_TRUE(test::pumpUntil([&] { return response.has_value(); }, std::chrono::seconds(20)));
    return response.value_or(HttpResponse{});
  }

  // Scripts one reply for the method and path pair. A later call for the same pair is made before
  // each send in the loops below.
  void reply(const std::string& method, const std::string& path, int status, std::string body = {}) {
    ScriptedReply scripted;
    scripted.status = status;
    scripted.body = std::move(body);
    backend().reply(method, path, scripted);
  }
};

TEST_F(HttpClientTest, SendsItsDefaultFieldsAndTheRequestFieldsInOrder) {
  reply("POST", "/fields", 200);
  HttpRequest request = get("/fields");
  request.method = "POST";
  // X-Second is listed before X-First so that the order check below cannot pass by sorting.
  // X-Empty checks that a field with an empty value is still sent.
  request.headers = {{"X-Second", "b"}, {"X-First", "a"}, {"X-Empty", ""}, {"Content-Type", "text/plain"}};
  request.body = bytes(std::string(2 * 1024 * 1024, 'z'));  // above curl's 100-continue threshold
  const HttpResponse response = send(request);
  EXPECT_EQ(response.status, 200);

  ASSERT_EQ(backend().requests().size(), 1u);
  const RecordedRequest received = backend().requests().front();
  EXPECT_EQ(received.header("User-Agent"), std::string("TavrenSDK/") + settings::kVersionString);
  const std::string encodings = received.header("Accept-Encoding").value_or("");
  EXPECT_NE(encodings.find("gzip"), std::string::npos) << encodings;
  EXPECT_EQ(received.header("X-Empty"), "");
  const auto second = received.headerPosition("X-Second");
  const auto first = received.headerPosition("X-First");
  ASSERT_TRUE(second && first);
  // Header positions are compared as a pair, so only the relative order matters, not where the
  // client's default fields fall.
  EXPECT_LT(*second, *first);
  EXPECT_FALSE(received.header("Expect").has_value());  // the body goes without a 100-continue round trip
}

TEST_F(HttpClientTest, FieldWithALineBreakFailsTheRequestBeforeAnythingIsSent) {
  reply("GET", "/inject", 200);
  // The cases are CR LF in a value, a bare LF, a line break in the name, and a NUL byte. The
  // length 22 is needed because a plain const char* constructor would stop at the NUL: 8 bytes of
  // "Bearer t", 1 NUL and 13 bytes of "X-Injected: 1".
  const std::pair<std::string, std::string> fields[] = {
      {"Authorization", "Bearer t\r\nX-Injected: 1"},
      {"Authorization", "Bearer t\nX-Injected: 1"},
      {"X-Name\r\nX-Injected", "1"},
      {"Authorization", std::string("Bearer t\0X-Injected: 1", 22)},
  };
  for (const auto& field : fields) {
    SCOPED_TRACE(field.first + ": " + field.second);
    HttpRequest request = get("/inject");
    request.headers = {{"Content-Type", "application/json"}, field};
    const HttpResponse response = send(request);
    EXPECT_FALSE(response.status.has_value());
    EXPECT_TRUE(response.error.has_value());
  }
  // None of the four requests reached the backend, which shows the request failed before anything
  // was sent.
  EXPECT_TRUE(backend().requests().empty());
}

TEST_F(HttpClientTest, MethodsAndBodiesArriveAsSent) {
  // POST and DELETE appear without a body. Each is compared with an empty received body, as is
  // GET.
  const struct {
    const char* method;
    std::optional<std::string> body;
  } cases[] = {
      {"GET", std::nullopt},       {"POST", R"({"a": 1})"}, {"POST", std::nullopt},
      {"PUT", R"({"b": [true]})"}, {"PATCH", "x"},          {"DELETE", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.body.value_or("(no body)"));
    reply(c.method, "/method", 200);
    HttpRequest request = get("/method");
    request.method = c.method;
    if (c.body) request.body = bytes(*c.body);
    EXPECT_EQ(send(request).status, 200);
    // back() is the request this iteration has just sent, because the backend's record grows with
    // each loop.
    const RecordedRequest received = backend().requests().back();
    EXPECT_EQ(received.method, c.method);
    EXPECT_EQ(received.target, "/method");
    EXPECT_EQ(received.body, c.body.value_or(""));
  }
}

TEST_F(HttpClientTest, CompressedReplyArrivesDecoded) {
  // 400 near-identical entries give a long, highly repetitive page. The check is that the body
  // arrives equal to the plain text.
  std::string page = "[";
  for (int i = 0; i < 400; ++i) page += R"({"id":)" + std::to_string(i) + R"(,"name":"Golden Harbor"},)";
  page += "{}]";
  reply("GET", "/page", 200, page);
  const HttpResponse response = send(get("/page"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, bytes(page));
}

TEST_F(HttpClientTest, RedirectIsReturnedNotFollowed) {
  ScriptedReply redirect;
  redirect.status = 302;
  redirect.headers = {{"Location", backend().url("/next")}};
  backend().reply("GET", "/start", redirect);
  reply("GET", "/next", 200, "followed");
  const HttpResponse response = send(get("/start"));
  // A 302 comes back as a normal status with no error, and the backend saw only /start.
  EXPECT_EQ(response.status, 302);
  EXPECT_FALSE(response.error.has_value());
  ASSERT_EQ(backend().requests().size(), 1u);
  EXPECT_EQ(backend().requests().front().target, "/start");
}

TEST_F(HttpClientTest, SequentialRequestsShareOneConnectionWhateverTheStatus) {
  const int statuses[] = {200, 404, 500, 401, 204, 503, 200};
  for (int status : statuses) {
    SCOPED_TRACE(status);
    // The 204 case is scripted with no body, since a 204 reply carries none.
    reply("GET", "/seq", status, status == 204 ? "" : R"({"status":)" + std::to_string(status) + "}");
    EXPECT_EQ(send(get("/seq")).status, status);
  }
  // A single connection across 4xx and 5xx replies shows that an error status does not close the
  // connection.
  EXPECT_EQ(backend().connectionCount(), 1u);
  for (const auto& received : backend().requests()) EXPECT_EQ(received.connection, 1u);
}

// calls and bodies are unguarded because they are meant to be touched only from callbacks on this
// thread. offMainQueue records any callback that ran elsewhere.
TEST_F(HttpClientTest, EveryRequestFromAnyThreadCompletesOnceOnTheMainQueue) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 10;
  for (int i = 0; i < kThreads * kPerThread; ++i) reply("GET", "/n/" + std::to_string(i), 200, std::to_string(i));

  std::map<int, int> calls;
  std::map<int, std::optional<Bytes>> bodies;
  bool offMainQueue = false;
  const auto mainThread = std::this_thread::get_id();
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int k = 0; k < kPerThread; ++k) {
        // Each request gets a unique number from 0 to 79. For example, thread 3 at k 7 sends /n/37
        // and expects the body "37".
        const int n = t * kPerThread + k;
        HttpClient::shared().send(get("/n/" + std::to_string(n)), [&, n](HttpResponse response) {
          if (std::this_thread::get_id() != mainThread) offMainQueue = true;
          ++calls[n];
          bodies[n] = response.body;
        });
      }
    });
  }
  for (auto& sender : senders) sender.join();
  // The queue is pumped until no request is in flight, then drained so that callbacks queued after
  // the count dropped also run before the checks.
  ASSERT_TRUE(test::pumpUntil([&] { return HttpClient::shared().inFlight() == 0; }, std::chrono::seconds(30)));
  test::drainMainQueue();

  EXPECT_FALSE(offMainQueue);
  ASSERT_EQ(calls.size(), static_cast<std::size_t>(kThreads * kPerThread));
  for (const auto& [n, count] : calls) {
    EXPECT_EQ(count, 1) << n;
    EXPECT_EQ(bodies[n], bytes(std::to_string(n))) << n;
  }
}

// A TCP listener that never accepts: connecting works, TLS never starts.
class SilentListener {
 public:
  // Never accepts. The connection waits in the backlog of 4, so a TLS client hello goes
  // unanswered. The results of bind and listen are not checked.
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(fd_, 4);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { close(fd_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }
  /// Whether a client has connected (the connection waits in the backlog).
  bool connectionArrived() const {
    pollfd ready{fd_, POLLIN, 0};
    return poll(&ready, 1, 0) > 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The slow reply is held for 20 s, which equals send's pumping limit. Without a time-out, each
// case would fail in send rather than return an error.
TEST_F(HttpClientTest, TimeOutCoversTheWholeTransfer) {
  ScriptedReply slow;
  slow.delay = std::chrono::seconds(20);
  backend().reply("GET", "/slow", slow);
  SilentListener silent;

  const struct {
    const char* name;
    std::string url;
    std::optional<std::chrono::milliseconds> requestTimeout;
    std::optional<std::chrono::milliseconds> upperBound;
  } cases[] = {
      {"reply too slow, request's time-out", backend().url("/slow"), std::chrono::milliseconds(300), std::nullopt},
      {"reply too slow, test upper bound", backend().url("/slow"), std::nullopt, std::chrono::milliseconds(300)},
      {"TLS handshake never answered", "https://127.0.0.1:" + std::to_string(silent.port()) + "/x",
       std::chrono::milliseconds(300), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Options are rebuilt for each case, so the 300 ms upper bound applies only in the second
    // case.
    auto options = backend().clientOptions();
    options.maxTimeout = c.upperBound;
    HttpClient::setTestOptions(options);
    HttpRequest request;
    request.url = c.url;
    request.method = "GET";
    if (c.requestTimeout) request.timeout = *c.requestTimeout;
    const HttpResponse response = send(request);
    EXPECT_FALSE(response.status.has_value());
    ASSERT_TRUE(response.error.has_value());
    EXPECT_FALSE(response.error->empty());
  }
}

TEST_F(HttpClientTest, PeerCertificateAndHostNameAreAlwaysVerified) {
  reply("GET", "/secret", 200, "should not arrive");
  const struct {
    const char* name;
    std::string url;
    HttpClient::TestOptions options;
  } cases[] = {
      {"authority not trusted", backend().url("/secret"), HttpClient::TestOptions{}},
      {"host name not in the certificate", "https://wrong.tavren.example/secret",
       HttpClient::TestOptions{test::TestCertificates::shared().caFile(),
                               {"wrong.tavren.example:443:127.0.0.1:" + std::to_string(backend().port())},
                               std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClient::setTestOptions(c.options);
    HttpRequest request;
    request.url = c.url;
    request.method = "GET";
    const HttpResponse response = send(request);
    EXPECT_FALSE(response.status.has_value());
    EXPECT_TRUE(response.error.has_value());
  }
  EXPECT_TRUE(backend().requests().empty());
}

// A 16 MiB body is still being uploaded when the backend closes the connection. The result must be
// an error with no status.
TEST_F(HttpClientTest, PeerClosingDuringAnUploadIsATransportFailure) {
  ScriptedReply close;
  close.closeOnArrival = true;
  backend().reply("POST", "/upload", close);
  HttpRequest request = get("/upload");
  request.method = "POST";
  request.body = Bytes(16 * 1024 * 1024, 'u');
  const HttpResponse response = send(request);
  EXPECT_FALSE(response.status.has_value());
  EXPECT_TRUE(response.error.has_value());
}

TEST_F(HttpClientTest, ExitWithTransfersInFlightNeitherHangsNorCrashes) {
  // The threadsafe style re-runs the test in a fresh child process, so the child has its own
  // fixture and backend. Exit code 3 means the four requests never reached that backend.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScriptedReply slow;
  slow.delay = std::chrono::seconds(30);
  backend().reply("GET", "/slow", slow);
  EXPECT_EXIT(
      {
        for (int i = 0; i < 4; ++i) HttpClient::shared().send(get("/slow"), [](HttpResponse) {});
        std::exit(backend().waitForRequests(4) ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(HttpClientTest, BodyIsBoundedAfterDecoding) {
  // Each case is tried at the limit and one byte over, both plain and gzipped.
  constexpr std::size_t kLimit = HttpClient::kMaxBodyBytes;
  const struct {
    const char* name;
    std::size_t size;
    bool gzipped;
  } cases[] = {
      {"plain, at the limit", kLimit, false},
      {"plain, one byte over", kLimit + 1, false},
      {"gzip, at the limit", kLimit, true},
      {"gzip, one byte over once decoded", kLimit + 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body(c.size, 'x');
    ScriptedReply scripted;
    // compressible = false keeps the backend from compressing on its own. The gzip cases set
    // Content-Encoding themselves, so the limit is checked against the decoded size, not the small
    // compressed one.
    scripted.compressible = false;
    scripted.body = c.gzipped ? gzip(body) : body;
    if (c.gzipped) scripted.headers = {{"Content-Encoding", "gzip"}};
    backend().reply("GET", "/big", scripted);

    const HttpResponse response = send(get("/big"));
    if (c.size <= kLimit) {
      EXPECT_EQ(response.status, 200);
      EXPECT_FALSE(response.error.has_value()) << response.error.value_or("");
      EXPECT_TRUE(response.body == bytes(body));
    } else {
      EXPECT_FALSE(response.status.has_value());
      EXPECT_FALSE(response.body.has_value());
      ASSERT_TRUE(response.error.has_value());
      // An oversized reply yields no status and no body, only an error containing "larger than".
      EXPECT_NE(response.error->find("larger than"), std::string::npos) << *response.error;
    }
  }
}

TEST_F(HttpClientTest, OnlyHttpsUrlsAreSent) {
  SilentListener listener;
  const std::string authority = "127.0.0.1:" + std::to_string(listener.port());
  // The URLs use plain http, uppercase HTTP, ftp, no scheme at all, and ws. Each must fail without
  // a connection reaching the listener, even though the body carries a password.
  const std::string urls[] = {
      "http://" + authority + "/login", "HTTP://" + authority + "/login",
      "ftp://" + authority + "/login",  authority + "/login",
      "ws://" + authority + "/login",
  };
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    HttpRequest request;
    request.url = url;
    request.method = "POST";
    request.body = bytes(R"({"email":"a@b.example","password":"secret"})");
    // A 5 s time-out bounds each attempt, in case a connection were made to the silent listener.
    request.timeout = std::chrono::seconds(5);
    const HttpResponse response = send(request);
    EXPECT_FALSE(response.status.has_value());
    ASSERT_TRUE(response.error.has_value());
    EXPECT_NE(response.error->find("https"), std::string::npos) << *response.error;
    EXPECT_FALSE(listener.connectionArrived());
  }
}

TEST_F(HttpClientTest, ForkedChildIsAnsweredByItsOwnWorkerAndLeavesTheParentsConnectionAlone) {
  reply("GET", "/before", 200, "parent");
  reply("GET", "/child", 200, "child");
  reply("GET", "/after", 200, "parent again");
  ASSERT_EQ(send(get("/before")).status, 200);  // the parent's worker now holds a live TLS connection
  test::drainMainQueue();

  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Turns off the leak check in this process only.
    inForkedChild = true;
    close(report[0]);
    std::optional<HttpResponse> response;
    HttpClient::shared().send(get("/child"), [&response](HttpResponse r) { response = std::move(r); });
    MainQueue::main().runUntil([&] { return response.has_value(); }, std::chrono::seconds(30));
    const char answered = response && response->status == 200 && response->body == bytes("child") ? 'y' : 'n';
    // _exit skips exit handlers, so a failed report ends the child at once with status 2.
    if (write(report[1], &answered, 1) != 1) _exit(2);
    std::exit(0);  // joins the child's worker; the parent's does not exist here
  }
  close(report[1]);
  char answered = 0;
  pollfd ready{report[0], POLLIN, 0};
  // Waits up to 60 s. If the pipe is readable but the read fails, answered is reset to 0 and
  // counts as unanswered.
  if (poll(&ready, 1, 60000) > 0 && read(report[0], &answered, 1) != 1) answered = 0;
  close(report[0]);
  int status = 0;
  pid_t done = 0;
  // 3000 polls of 20 ms allow the child up to 60 s to exit before it is killed.
  for (int i = 0; i < 3000 && (done = waitpid(child, &status, WNOHANG)) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  EXPECT_EQ(answered, 'y') << "the child's request was not answered";
  EXPECT_EQ(done, child) << "the child did not exit";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

  const HttpResponse after = send(get("/after"));
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(after.body, bytes("parent again"));
  std::map<std::string, std::size_t> connectionOf;
  for (const auto& received : backend().requests()) connectionOf[received.target] = received.connection;
  ASSERT_EQ(connectionOf.size(), 3u);
  // The child's request used a connection of its own, not the one its parent held at fork.
  EXPECT_NE(connectionOf["/child"], connectionOf["/before"]);
  // /after reused /before's connection, so the child's exit did not disturb the parent's TLS
  // session.
  EXPECT_EQ(connectionOf["/after"], connectionOf["/before"]) << "the parent's connection did not survive the child";
}

}  // namespace
}  // namespace tavren::platform
