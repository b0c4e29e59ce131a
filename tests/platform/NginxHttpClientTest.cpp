// The HTTP client against a real nginx: HTTP/2 over TLS, connection reuse,
// the body limit, content decoding, a body sent once and a burst.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/Environment.hpp"
#include "platform/BundleResources.hpp"
#include "platform/HttpClient.hpp"
#include "platform/HttpHostQueues.hpp"
#include "support/MainQueuePump.hpp"
#include "support/NginxServer.hpp"

namespace tavren::platform {
namespace {

using test::NginxServer;

// Body size the client accepts, used both for the files served and for the expected outcome.
constexpr std::size_t kBodyLimit = HttpClient::kMaxBodyBytes;

// The MockData GameList.json resource is both the page nginx serves and the expected decoded body.
// An empty string means the resource could not be loaded.
std::string gamePage() {
  const auto bytes = loadResource("MockData", "GameList", "json");
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// One nginx serves the whole suite. Each test points the shared client at it and leaves it idle.
class NginxHttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // limit.json is exactly kBodyLimit bytes and over-limit.json is one byte more.
    server_ = new NginxServer({{"page.json", gamePage()},
                               {"limit.json", std::string(kBodyLimit, 'a')},
                               {"over-limit.json", std::string(kBodyLimit + 1, 'a')}});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override { HttpClient::setTestOptions(server_->clientOptions()); }
  void TearDown() override {
    // Waits for in-flight requests, then drains the main queue and clears the options, so no
    // callback of this test runs in the next one.
    test::pumpUntil([] { return HttpClient::shared().inFlight() == 0; }, std::chrono::seconds(30));
    test::drainMainQueue();
    HttpClient::setTestOptions({});
  }

  // Through the development base URL's host, routed to nginx.
  static HttpResponse get(const std::string& target) {
    const std::string& base = Environment(Environment::DEV).rawValue();
    HttpRequest request;
    request.url = base.substr(0, base.find('/', base.find("://") + 3)) + target;
    request.method = "GET";
    std::optional<HttpResponse> response;
    HttpClient::shared().send(std::move(request), [&response](HttpResponse r) { response = std::move(r); });
    EXPECT_TRUE(test::pumpUntil([&] { return response.has_value(); }, std::chrono::seconds(60))) << target;
    return response.value_or(HttpResponse{});
  }

  static std::string text(const HttpResponse& response) {
    return response.body ? std::string(response.body->begin(), response.body->end()) : std::string();
  }

  // The access log line of the latest request for `target`.
  static std::optional<test::NginxLogLine> logged(const std::string& target) {
    // Scans the whole log, so the last matching line wins.
    std::optional<test::NginxLogLine> found;
    for (const auto& line : server_->accessLog()) {
      if (line.target == target) found = line;
    }
    return found;
  }

  // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite.
  static NginxServer* server_;
};

NginxServer* NginxHttpClientTest::server_ = nullptr;

// /protocol answers with the protocol nginx saw for the request.
TEST_F(NginxHttpClientTest, NegotiatesHttp2) {
  const HttpResponse response = get("/protocol");
  ASSERT_EQ(response.status, 200) << response.error.value_or("");
  EXPECT_EQ(text(response), "HTTP/2.0");
}

// /connection answers with a connection id and the request count on it. All five must share one
// id, and the count must rise by one each time; for example, 3 on the first answer means 7 on the
// fifth.
TEST_F(NginxHttpClientTest, SequentialRequestsShareOneConnection) {
  std::vector<std::pair<long, long>> seen;  // connection, requests on it
  for (int i = 0; i < 5; ++i) {
    const HttpResponse response = get("/connection");
    ASSERT_EQ(response.status, 200) << response.error.value_or("");
    std::istringstream fields(text(response));
    long connection = 0;
    long requests = 0;
    ASSERT_TRUE(fields >> connection >> requests) << text(response);
    seen.emplace_back(connection, requests);
  }
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].first, seen[0].first) << "request " << i << " came on a new connection";
    EXPECT_EQ(seen[i].second, seen[0].second + static_cast<long>(i));
  }
}

struct EncodingCase {
  const char* name;
  const char* target;
  const char* encoding;  // Content-Encoding nginx sent
};

// gtest prints the parameter by its name.
void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.name; }

class NginxEncodingTest : public NginxHttpClientTest, public ::testing::WithParamInterface<EncodingCase> {};

// The body must arrive decoded and equal the page. nginx's log shows which Content-Encoding it
// sent, and for gzip the bytes sent were fewer than the page.
TEST_P(NginxEncodingTest, AnswerArrivesDecoded) {
  const EncodingCase& c = GetParam();
  const std::string page = gamePage();
  ASSERT_FALSE(page.empty());
  const HttpResponse response = get(c.target);
  ASSERT_EQ(response.status, 200) << response.error.value_or("");
  EXPECT_EQ(text(response), page);

  // The access line may be written after the answer arrives, so it is polled for up to 10 s.
  ASSERT_TRUE(test::pumpUntil([&] { return logged(c.target).has_value(); }, std::chrono::seconds(10)));
  const auto line = *logged(c.target);
  EXPECT_EQ(line.protocol, "HTTP/2.0");
  EXPECT_EQ(line.contentEncoding, c.encoding);
  if (std::string(c.encoding) == "gzip") {
    EXPECT_LT(line.bodyBytes, static_cast<long>(page.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Nginx, NginxEncodingTest,
                         ::testing::Values(EncodingCase{"Plain", "/page.json", ""},
                                           EncodingCase{"Gzip", "/gzip/page.json", "gzip"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LimitCase {
  const char* name;
  const char* target;
  std::size_t size;  // decoded body size
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class NginxBodyLimitTest : public NginxHttpClientTest, public ::testing::WithParamInterface<LimitCase> {};

// The limit applies to the decoded size. A gzip body that compresses far below the limit still
// fails once decoded past it, leaving no status, no body and an error.
TEST_P(NginxBodyLimitTest, BodyUpToTheLimitArrivesALargerOneIsATransportFailure) {
  const LimitCase& c = GetParam();
  const HttpResponse response = get(c.target);
  if (c.size <= kBodyLimit) {
    ASSERT_EQ(response.status, 200) << response.error.value_or("");
    ASSERT_TRUE(response.body.has_value());
    EXPECT_EQ(response.body->size(), c.size);
    EXPECT_FALSE(response.error.has_value());
  } else {
    EXPECT_FALSE(response.status.has_value());
    EXPECT_TRUE(response.error.has_value());
    EXPECT_FALSE(response.body.has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(Nginx, NginxBodyLimitTest,
                         ::testing::Values(LimitCase{"AtLimit", "/limit.json", kBodyLimit},
                                           LimitCase{"OverLimit", "/over-limit.json", kBodyLimit + 1},
                                           LimitCase{"GzipAtLimit", "/gzip/limit.json", kBodyLimit},
                                           LimitCase{"GzipOverLimit", "/gzip/over-limit.json", kBodyLimit + 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NginxHttpClientTest, BodyOnAStreamTheServerDropsArrivesOnceAndFails) {
  // Leaves an open HTTP/2 connection for the POST to ride on.
  ASSERT_EQ(get("/protocol").status, 200);  // a connection to reuse
  const std::string& base = Environment(Environment::DEV).rawValue();
  HttpRequest request;
  request.url = base.substr(0, base.find('/', base.find("://") + 3)) + "/drop";
  request.method = "POST";
  request.body = Bytes{'{', '}'};
  std::optional<HttpResponse> response;
  HttpClient::shared().send(std::move(request), [&response](HttpResponse r) { response = std::move(r); });
  ASSERT_TRUE(test::pumpUntil([&] { return response.has_value(); }, std::chrono::seconds(30)));
  EXPECT_FALSE(response->status.has_value());
  EXPECT_TRUE(response->error.has_value());

  ASSERT_TRUE(test::pumpUntil([&] { return logged("/drop").has_value(); }, std::chrono::seconds(10)));
  std::size_t arrivals = 0;
  for (const auto& line : server_->accessLog()) {
    if (line.target != "/drop") continue;
    ++arrivals;
    EXPECT_EQ(line.protocol, "HTTP/2.0");
  }
  // nginx dropped the stream, and the client must not have sent the POST on another one.
  EXPECT_EQ(arrivals, 1u);
}

struct BurstCase {
  const char* name;
  bool http2;
  const char* protocol;  // as nginx logs it
};

void PrintTo(const BurstCase& c, std::ostream* out) { *out << c.name; }

class NginxBurstTest : public NginxHttpClientTest, public ::testing::WithParamInterface<BurstCase> {};

// Sent from one thread at once, far more than the host's connections carry.
TEST_P(NginxBurstTest, EveryRequestIsAnsweredOverAFewConnections) {
  // A thousand requests, far more than kConnectionsPerHost connections carry at once.
  constexpr int kRequests = 1000;
  const BurstCase& c = GetParam();
  // The HTTP/1.1 case uses nginx's second port, named as "localhost" rather than 127.0.0.1.
  const int port = c.http2 ? server_->port() : server_->http1Port();
  // Its own host name per case, so each starts from a host the client has not seen.
  const std::string target = std::string("/page.json?burst=") + c.name;
  const std::string url =
      std::string("https://") + (c.http2 ? "127.0.0.1" : "localhost") + ":" + std::to_string(port) + target;
  // Log length before the burst, so the wait below covers only the burst's lines.
  const std::size_t loggedBefore = server_->accessLog().size();
  std::vector<std::optional<HttpResponse>> responses(kRequests);
  for (int i = 0; i < kRequests; ++i) {
    HttpRequest request;
    request.url = url;
    request.method = "GET";
    request.timeout = std::chrono::seconds(60);
    // Each callback writes the slot of its own index. The vector is sized beforehand and never
    // resized, so the references stay valid.
    HttpClient::shared().send(std::move(request), [&responses, i](HttpResponse r) { responses[i] = std::move(r); });
  }
  // Every callback has run once nothing is in flight.
  ASSERT_TRUE(test::pumpUntil([] { return HttpClient::shared().inFlight() == 0; }, std::chrono::seconds(120)));
  const std::string page = gamePage();
  for (int i = 0; i < kRequests; ++i) {
    ASSERT_TRUE(responses[i].has_value()) << i;
    ASSERT_EQ(responses[i]->status, 200) << i << ": " << responses[i]->error.value_or("");
    ASSERT_EQ(text(*responses[i]), page) << i;
  }

  ASSERT_TRUE(server_->waitForLog(loggedBefore + kRequests));
  std::set<long> connections;
  std::size_t logged = 0;
  for (const auto& line : server_->accessLog()) {
    if (line.target != target) continue;
    ++logged;
    EXPECT_EQ(line.protocol, c.protocol);
    connections.insert(line.connection);
  }
  EXPECT_EQ(logged, static_cast<std::size_t>(kRequests));
  // Distinct connection ids in nginx's log, at most the per-host connection count.
  EXPECT_LE(connections.size(), HttpHostQueues::kConnectionsPerHost);
}

INSTANTIATE_TEST_SUITE_P(Nginx, NginxBurstTest,
                         ::testing::Values(BurstCase{"Http2", true, "HTTP/2.0"}, BurstCase{"Http1", false, "HTTP/1.1"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavren::platform
