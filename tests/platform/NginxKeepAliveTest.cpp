// Log-ins (POSTs) against an nginx that closes a connection after 1 s idle,
// each sent after a pause around that second: each one is answered, or
// fails having reached the server at most once. The failures of log-ins the
// server never saw are counted and printed.
//   TAVREN_KEEPALIVE_ROUNDS=200 runs 200 log-ins instead of a dozen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/HttpClient.hpp"
#include "support/MainQueuePump.hpp"
#include "support/NginxServer.hpp"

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

}  // namespace
}  // namespace tavren::platform
