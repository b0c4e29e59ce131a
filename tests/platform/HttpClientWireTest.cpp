// What the HTTP client puts on the wire and what it says when a transfer
// fails: header values that can be sent as they are, a POST or PUT sent at most once, a
// GET or HEAD cut off by a dropped connection sent once more, and the DEV line of a
// transport failure.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "core/APIEnvironment.hpp"
#include "manager/LoggerManagerContract.hpp"
#include "platform/HttpClient.hpp"
#include "platform/LogFacility.hpp"
#include "support/LoopbackBackend.hpp"
#include "support/MainQueuePump.hpp"

namespace tavren::platform {
namespace {

using test::ScriptedReply;
using RecordedRequestPair = std::pair<test::RecordedRequest, test::RecordedRequest>;

// Fixture over the loopback backend. Requests are built for the backend's URL, sent through the
// shared client and awaited. Arrivals are counted from the backend's record of requests.
class HttpClientWireTest : public test::LoopbackBackendTest {
 protected:
  // Only the URL and method are set. Each caller adds its own headers or body.
  HttpRequest request(const std::string& method, const std::string& target) const {
    HttpRequest r;
    r.url = backend_->url(target);
    r.method = method;
    return r;
  }

  // Calls test::pumpUntil until the completion callback has stored an answer, for at most 20 s. On
  // a timeout the expectation fails and an empty HttpResponse comes back, so the caller's checks
  // fail rather than throw from value().
  static HttpResponse send(HttpRequest r) {
    std::optional<HttpResponse> response;
    HttpClient::shared().send(std::move(r), [&response](HttpResponse answer) { response = std::move(answer); });
    EXPECT_TRUE(test::pumpUntil([&] { return response.has_value(); }, std::chrono::seconds(20)));
    return response.value_or(HttpResponse{});
  }

  // Takes one copy of the recorded list and counts entries whose target matches exactly. For
  // example, a GET to /warm and one POST to /once give 1 for "/once".
  std::size_t arrivals(const std::string& target) const {
    const auto requests = backend_->requests();
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return r.target == target; }));
  }
};

// Each case sends GET /fields with one field. A case with no refusal text must answer 200 and
// reach the backend byte for byte. A refused one must have no status, an error naming the refusal,
// and no new arrival. The length cases bound the limit: 8000 bytes pass, while "Bearer " (7 bytes)
// plus 7994 gives 8001 and is refused.
TEST_F(HttpClientWireTest, ValueWithOuterBlanksOrControlCharactersIsRefusedOthersArriveAsSent) {
  backend().reply("GET", "/fields", ScriptedReply{});
  const struct {
    const char* name;
    std::pair<std::string, std::string> field;
    const char* refusal;  // in the error text; null when sent
  } cases[] = {
      {"bare scheme", {"Authorization", "Bearer"}, nullptr},
      {"scheme and token", {"Authorization", "Bearer t-1"}, nullptr},
      {"inner blank only", {"X-Name", "a b"}, nullptr},
      {"trailing space", {"Authorization", "Bearer "}, "white space"},
      {"leading space", {"Authorization", " Bearer t-1"}, "white space"},
      {"trailing tab", {"X-Name", "a\t"}, "white space"},
      {"leading tab", {"X-Name", "\ta"}, "white space"},
      {"line break", {"Authorization", "Bearer t\r\nX: 1"}, "line break"},
      {"control character", {"Authorization", "Bearer t\x01"}, "control character"},
      {"delete", {"X-Name", "a\x7f"}, "control character"},
      {"longest value", {"X-Name", std::string(8000, 'a')}, nullptr},
      {"one byte longer", {"Authorization", "Bearer " + std::string(7994, 't')}, "longer than servers accept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Snapshot per case, since the backend keeps every earlier case's requests.
    const std::size_t before = backend().requests().size();
    HttpRequest r = request("GET", "/fields");
    r.headers = {{"Content-Type", "application/json"}, c.field};
    const HttpResponse response = send(r);
    if (c.refusal == nullptr) {
      EXPECT_EQ(response.status, 200) << response.error.value_or("");
      ASSERT_EQ(backend().requests().size(), before + 1);
      // The value is read back from the last recorded request, so an inner blank and the 8000-byte
      // value must arrive unchanged.
      EXPECT_EQ(backend().requests().back().header(c.field.first), c.field.second);
    } else {
      EXPECT_FALSE(response.status.has_value());
      ASSERT_TRUE(response.error.has_value());
      EXPECT_NE(response.error->find(c.refusal), std::string::npos) << *response.error;
      // A refused value must not leave the client at all, not even as a partial request.
      EXPECT_EQ(backend().requests().size(), before);
    }
  }
}

// A POST or PUT whose connection is dropped as it arrives must reach the backend exactly once and
// end as a transport failure, with and without a body.
TEST_F(HttpClientWireTest, NonRepeatableRequestOnAReusedConnectionThatIsDroppedArrivesOnceAndFails) {
  backend().reply("GET", "/warm", ScriptedReply{});
  ScriptedReply drop;
  // The backend closes the connection on this request instead of answering, so the client never
  // sees a status.
  drop.closeOnArrival = true;
  const struct {
    const char* method;
    std::optional<Bytes> body;
  } cases[] = {
      {"POST", Bytes{'{', '}'}},
      {"PUT", Bytes{'{', '}'}},
      {"POST", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + (c.body ? " with a body" : " without a body"));
    backend().reply(c.method, "/once", drop);
    // Two idle connections in the pool, as after a few answered requests.
    HttpClient::shared().send(request("GET", "/warm"), [](HttpResponse) {});
    ASSERT_EQ(send(request("GET", "/warm")).status, 200);
    // Both connections must be idle again before the request under test, so it is put on a reused
    // one.
    ASSERT_TRUE(test::pumpUntil([] { return HttpClient::shared().inFlight() == 0; }, std::chrono::seconds(20)));
    // Counted before sending, since "/once" accumulates over the cases.
    const std::size_t before = arrivals("/once");

    HttpRequest once = request(c.method, "/once");
    once.body = c.body;
    const HttpResponse response = send(once);
    EXPECT_FALSE(response.status.has_value());
    EXPECT_TRUE(response.error.has_value());
    // One arrival more, never two: the client gave up instead of sending the body again.
    EXPECT_EQ(arrivals("/once"), before + 1);
  }
}

// Over HTTP/1.1 curl itself sends such a GET again; the client must never add
// a third try. The HTTP/2 case, which curl leaves to the client (a GOAWAY
// crossing the request), is in NginxKeepAliveTest.
TEST_F(HttpClientWireTest, GetOnAReusedConnectionThatIsDroppedIsSentOnceMoreOnANewConnection) {
  backend().reply("GET", "/warm", ScriptedReply{});
  ScriptedReply dropOnReuse;
  // Dropped only when it comes on a reused connection, so the second try on a new one is answered.
  dropOnReuse.closeOnReuse = true;
  ScriptedReply dropAlways;
  dropAlways.closeOnArrival = true;
  backend().reply("GET", "/page", dropOnReuse);
  backend().reply("HEAD", "/page", dropOnReuse);
  // Dropped on every arrival, so the second try fails too.
  backend().reply("GET", "/gone", dropAlways);
  const struct {
    const char* method;
    const char* target;
    bool answered;
  } cases[] = {
      {"GET", "/page", true},
      {"HEAD", "/page", true},
      {"GET", "/gone", false},  // the second try is dropped too, and is the last
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    ASSERT_EQ(send(request("GET", "/warm")).status, 200);  // the connection to reuse
    const std::size_t before = backend().requests().size();
    HttpRequest r = request(c.method, c.target);
    r.headers = {{"Authorization", "Bearer t-1"}, {"X-Name", "a"}};
    const HttpResponse response = send(r);
    EXPECT_EQ(response.status.has_value(), c.answered) << response.error.value_or("");

    const auto requests = backend().requests();
    // Exactly two records: the first try and one retry, never a third.
    ASSERT_EQ(requests.size(), before + 2);
    const RecordedRequestPair tries{requests[before], requests[before + 1]};
    // requests[before - 1] is the warm-up GET just answered. The retry's connection number is
    // higher, meaning a connection opened later.
    EXPECT_EQ(tries.first.connection, requests[before - 1].connection);  // the reused one
    EXPECT_GT(tries.second.connection, tries.first.connection);
    // Each try must carry every field once, compared case-insensitively, so the retry has not
    // appended its headers a second time.
    for (const auto& sent : {tries.first, tries.second}) {
      EXPECT_EQ(sent.method, c.method);
      for (const char* name : {"Authorization", "X-Name", "Host", "User-Agent", "Accept-Encoding"}) {
        const auto count = std::count_if(sent.headers.begin(), sent.headers.end(),
                                         [&](const auto& field) { return strcasecmp(field.first.c_str(), name) == 0; });
        EXPECT_EQ(count, 1) << name;
      }
    }
  }
}

// A POST may reuse a connection only if it has been idle for less than a second. A GET reuses one
// after a longer pause too.
TEST_F(HttpClientWireTest, NonRepeatableRequestRidesAConnectionIdleUnderASecondOnlyAndGetsDoNot) {
  backend().reply("GET", "/page", ScriptedReply{});
  backend().reply("POST", "/login", ScriptedReply{});
  const auto connectionOf = [this](const std::string& method, const std::string& target) {
    HttpRequest r = request(method, target);
    if (method == "POST") r.body = Bytes{'{', '}'};
    EXPECT_EQ(send(r).status, 200);
    return backend().requests().back().connection;
  };
  const std::size_t first = connectionOf("GET", "/page");
  // Sent right after the GET, so the connection has been idle for well under a second.
  EXPECT_EQ(connectionOf("POST", "/login"), first);
  // 1100 ms is past the one-second bound.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(connectionOf("GET", "/page"), first);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // After another 1.1 s idle, the POST opens a connection of its own.
  const std::size_t second = connectionOf("POST", "/login");
  EXPECT_NE(second, first);
  EXPECT_EQ(connectionOf("GET", "/page"), second);  // the idle one was closed
}

// A loopback port with nothing listening on it.
int closedPort() {
  // Binding to port 0 lets the kernel choose a free loopback port. The port is read back with
  // getsockname, then the socket is closed, so nothing listens there.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// In DEV, a transport failure writes exactly one log line. The line holds the error text and the
// host but nothing marked "secret". In PROD it writes nothing.
TEST_F(HttpClientWireTest, TransportFailureWritesOneLineWithCurlsTextAndTheHostInDevOnly) {
  backend().reply("GET", "/secret-path", ScriptedReply{});
  std::ostringstream captured;
  auto capture = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
  // "%v" keeps only the message, so each log call yields one captured line.
  capture->set_pattern("%v");
  // The sink is removed again at the end of the test.
  logFacility().sinks().push_back(capture);

  const struct {
    const char* name;
    std::string url;
    bool trusted;
  } failures[] = {
      {"connection refused", "https://127.0.0.1:" + std::to_string(closedPort()) + "/secret-path?q=secret-query", true},
      {"certificate not trusted", backend().url("/secret-path?q=secret-query"), false},
  };
  for (const Environment::Case environment : {Environment::DEV, Environment::PROD}) {
    for (const auto& c : failures) {
      SCOPED_TRACE(std::string(c.name) + (environment == Environment::DEV ? ", DEV" : ", PROD"));
      APIEnvironment chosen;
      chosen.setApiEnvironment(environment);
      auto options = backend().clientOptions();
      if (!c.trusted) options.caFile.reset();
      // The logger follows the environment chosen for this case.
      options.log = std::make_shared<LoggerManagerContract>(chosen);
      HttpClient::setTestOptions(options);
      // Cleared so each case sees only its own lines.
      captured.str("");

      HttpRequest r;
      r.url = c.url;
      r.method = "GET";
      r.headers = {{"Authorization", "Bearer secret-token"}};
      // "secret" is in the path, query, token and body, and none of it may reach the line.
      r.body = Bytes{'s', 'e', 'c', 'r', 'e', 't'};
      const HttpResponse response = send(r);
      ASSERT_FALSE(response.status.has_value());
      ASSERT_TRUE(response.error.has_value());

      std::vector<std::string> lines;
      std::istringstream text(captured.str());
      for (std::string line; std::getline(text, line);) lines.push_back(line);
      if (environment == Environment::PROD) {
        EXPECT_TRUE(lines.empty()) << captured.str();
        continue;
      }
      ASSERT_EQ(lines.size(), 1u) << captured.str();
      EXPECT_NE(lines[0].find(*response.error), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find("127.0.0.1"), std::string::npos) << lines[0];
      EXPECT_EQ(lines[0].find("secret"), std::string::npos) << lines[0];
    }
  }
  auto& sinks = logFacility().sinks();
  sinks.erase(std::remove(sinks.begin(), sinks.end(), capture), sinks.end());
  // Neither failure got as far as sending a request, so the backend recorded nothing.
  EXPECT_TRUE(backend().requests().empty());
}

}  // namespace
}  // namespace tavren::platform
