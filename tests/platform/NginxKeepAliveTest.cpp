// Requests against an nginx that closes a connection after 1 s idle, each
// sent after a pause around that second. A log-in (POST) is answered, or
// fails having reached the server at most once; the failures of log-ins the
// server never saw are counted and printed. A GET is always answered, also
// through a relay that adds a network's latency, so that the server's close
// crosses the request on its way.
//   TAVREN_KEEPALIVE_ROUNDS=200 runs 200 rounds instead of a dozen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/HttpClient.hpp"
#include "support/DelayRelay.hpp"
#include "support/MainQueuePump.hpp"
#include "support/NginxServer.hpp"
#include "tavren/platform/MainQueue.hpp"

namespace tavren::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLogInAnswer = R"({"result":{"token":"t1","player":{"id":"p7"}}})";

int rounds() {
  const char* text = std::getenv("TAVREN_KEEPALIVE_ROUNDS");
  const int count = text != nullptr ? std::atoi(text) : 0;
  return count > 0 ? count : 12;
}

HttpResponse send(const std::string& url, const std::string& method) {
  HttpRequest request;
  request.url = url;
  request.method = method;
  if (method == "POST") request.body = Bytes{'{', '}'};
  std::optional<HttpResponse> response;
  HttpClient::shared().send(std::move(request), [&response](HttpResponse r) { response = std::move(r); });
  EXPECT_TRUE(test::pumpUntil([&] { return response.has_value(); }, 30s));
  return response.value_or(HttpResponse{});
}

TEST(NginxKeepAliveTest, LogInsAtPausesAroundTheServersKeepAliveArriveAtMostOnce) {
  test::NginxServer server({{"login", kLogInAnswer}}, test::TestCertificates::shared(), 1s);
  HttpClient::setTestOptions(server.clientOptions());
  ASSERT_EQ(send(server.url("/login?warm"), "GET").status, 200);  // the connection to reuse

  // Pauses spread evenly over 0.5 s to 1.5 s.
  const int count = rounds();
  std::vector<std::optional<std::int64_t>> statuses;
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_for(500ms + 1000ms * i / count);
    statuses.push_back(send(server.url("/login?round=" + std::to_string(i)), "POST").status);
  }
  std::size_t answered = 0;
  for (const auto& status : statuses) answered += status.has_value() ? 1 : 0;
  ASSERT_TRUE(server.waitForLog(1 + answered));
  std::this_thread::sleep_for(200ms);  // a log-in that reached nginx and failed is logged too

  std::vector<int> arrivals(count, 0);
  for (const auto& line : server.accessLog()) {
    const auto at = line.target.find("round=");
    if (at != std::string::npos) ++arrivals[std::stoi(line.target.substr(at + 6))];
  }
  int neverSeen = 0;
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE("round " + std::to_string(i));
    EXPECT_LE(arrivals[i], 1);
    if (statuses[i]) {
      EXPECT_EQ(statuses[i], 200);
      EXPECT_EQ(arrivals[i], 1);
    } else if (arrivals[i] == 0) {
      ++neverSeen;
    }
  }
  std::printf("%d log-ins: %zu answered, %d failed unseen by the server\n", count, answered, neverSeen);
  RecordProperty("failed_unseen", neverSeen);
  HttpClient::setTestOptions({});
}

// The pause before round `i` of `count`: the first half spread over 0.95 s
// to 1.05 s, where the close and the request meet, the rest over 0.5 s to 1.5 s.
std::chrono::milliseconds pauseBefore(int i, int count) {
  const int half = (count + 1) / 2;
  if (i < half) return 950ms + 100ms * i / half;
  return 500ms + 1000ms * (i - half) / std::max(count - half, 1);
}

TEST(NginxKeepAliveTest, GetsAtPausesAroundTheServersKeepAliveAreAllAnswered) {
  using Clock = std::chrono::steady_clock;
  test::NginxServer server({{"page", R"({"result":[]})"}}, test::TestCertificates::shared(), 1s);
  const test::DelayRelay http2Relay(server.port(), 25ms);
  const test::DelayRelay http1Relay(server.http1Port(), 25ms);
  // nginx closes the connection 1 s after it sent an answer, which then takes
  // 100 ms to arrive; a request sent 900 ms after the answer arrived reaches
  // nginx 100 ms after it closed, and its GOAWAY crosses the request.
  const test::DelayRelay crossingRelay(server.port(), 100ms);
  // Each route is a host of its own, so they run side by side.
  struct Route {
    Route(const char* n, int p, std::chrono::milliseconds fixed = {}) : name(n), port(p), fixedPause(fixed) {}
    const char* name;
    int port;
    std::chrono::milliseconds fixedPause;  // instead of pauseBefore()
    std::chrono::milliseconds pause(int round, int count) const {
      return fixedPause.count() > 0 ? fixedPause : pauseBefore(round, count);
    }
    int sent = 0;                          // rounds sent, the warm-up not counted
    std::optional<Clock::time_point> due;  // of the next round; empty while one is in flight
    std::vector<std::optional<HttpResponse>> answers;
  };
  Route routes[] = {
      {"HTTP/2", server.port()},
      {"HTTP/1.1", server.http1Port()},
      {"HTTP/2 with latency", http2Relay.port()},
      {"HTTP/1.1 with latency", http1Relay.port()},
      {"HTTP/2, the close crossing every request", crossingRelay.port(), 900ms},
  };
  const int count = rounds();
  const auto target = [](const Route& route, const std::string& round) {
    return "/page?port=" + std::to_string(route.port) + "&round=" + round;
  };
  const auto url = [&](const Route& route, const std::string& round) {
    return "https://127.0.0.1:" + std::to_string(route.port) + target(route, round);
  };
  HttpClient::setTestOptions(server.clientOptions());
  for (Route& route : routes) {
    route.answers.resize(count);
    // The connection to reuse.
    ASSERT_EQ(send(url(route, "warm"), "GET").status, 200) << route.name;
    route.due = Clock::now() + route.pause(0, count);
  }

  const auto done = [&] {
    return std::all_of(std::begin(routes), std::end(routes), [&](const Route& r) { return r.sent == count && r.due; });
  };
  const auto deadline = Clock::now() + count * 3s;
  while (!done() && Clock::now() < deadline) {
    for (Route& route : routes) {
      if (route.sent == count || !route.due || Clock::now() < *route.due) continue;
      const int round = route.sent++;
      route.due.reset();
      HttpRequest request;
      request.url = url(route, std::to_string(round));
      request.method = "GET";
      // nginx answers 400 to a second Authorization field: a try that sent
      // its header fields twice would show.
      request.headers = {{"Authorization", "Bearer t1"}};
      HttpClient::shared().send(std::move(request), [&route, round, count](HttpResponse response) {
        route.answers[round] = std::move(response);
        route.due = Clock::now() + route.pause(round + 1, count);
      });
    }
    MainQueue::main().runFor(2ms);
  }
  ASSERT_TRUE(test::pumpUntil([] { return HttpClient::shared().inFlight() == 0; }, 70s));
  ASSERT_TRUE(done());

  const auto log = server.accessLog();
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    int failed = 0;
    for (int i = 0; i < count; ++i) {
      SCOPED_TRACE("round " + std::to_string(i) + " after " + std::to_string(route.pause(i, count).count()) + " ms");
      const HttpResponse& response = *route.answers[i];
      if (!response.status) ++failed;
      EXPECT_EQ(response.status, 200) << response.error.value_or("");
      const std::string sent = target(route, std::to_string(i));
      const auto arrivals = std::count_if(log.begin(), log.end(), [&](const auto& l) { return l.target == sent; });
      EXPECT_LE(arrivals, 2);
    }
    std::printf("%s: %d GETs, %d failed\n", route.name, count, failed);
  }
  HttpClient::setTestOptions({});
}

}  // namespace
}  // namespace tavren::platform
