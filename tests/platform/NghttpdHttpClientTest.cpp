// The HTTP client against nghttpd, a strict HTTP/2 server that resets any
// stream whose header fields break HTTP/2's rules: the requests a player
// with no token sends (log-in included) are answered.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/APIEnvironment.hpp"
#include "manager/PreferenceData.hpp"
#include "network/Repository.hpp"
#include "platform/HttpClient.hpp"
#include "support/MainQueuePump.hpp"
#include "support/NghttpdServer.hpp"

namespace tavren::platform {
namespace {

// The credential entries every request here is built with.
PreferenceData stored;

// Path of a URL, without its query.
std::string pathOf(const std::string& url) {
  const std::string target = url.substr(url.find('/', url.find("://") + 3));
  return target.substr(0, target.find('?'));
}

TEST(NghttpdHttpClientTest, RequestsWithNoTokenAreAnsweredOverHttp2) {
  PreferenceData().removeCredentials();
  sharedAPIEnvironment().setApiEnvironment(Environment::DEV);
  const struct {
    const char* name;
    Repository repository;
  } cases[] = {
      {"log-in (POST with a body)", Repository::logIn("new@example.com", "pw")},
      {"currencies (GET)", Repository::getCurrencies()},
  };
  std::vector<test::NghttpdServer::SiteFile> files;
  for (const auto& c : cases) files.emplace_back(pathOf(c.repository.buildURLRequest(stored)->url).substr(1), c.name);
  test::NghttpdServer server(files);
  HttpClient::setTestOptions(server.clientOptions());

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto request = c.repository.buildURLRequest(stored);
    ASSERT_TRUE(request.has_value());
    std::optional<HttpResponse> response;
    HttpClient::shared().send(*request, [&response](HttpResponse r) { response = std::move(r); });
    ASSERT_TRUE(test::pumpUntil([&] { return response.has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(response->status, 200) << response->error.value_or("");
    EXPECT_EQ(response->body, Bytes(c.name, c.name + std::char_traits<char>::length(c.name)));
  }
  // nghttpd speaks HTTP/2 only; its log shows each request's field as received.
  const std::string log = server.log();
  std::size_t received = 0;
  for (std::size_t at = log.find("authorization: "); at != std::string::npos;
       at = log.find("authorization: ", at + 1)) {
    ++received;
    EXPECT_EQ(log.substr(at, log.find('\n', at) - at), "authorization: Bearer");
  }
  EXPECT_EQ(received, std::size(cases)) << log;
  EXPECT_NE(log.find("recv HEADERS frame"), std::string::npos) << log;
  EXPECT_EQ(log.find("RST_STREAM"), std::string::npos) << log;

  test::pumpUntil([] { return HttpClient::shared().inFlight() == 0; }, std::chrono::seconds(30));
  test::drainMainQueue();
  HttpClient::setTestOptions({});
}

}  // namespace
}  // namespace tavren::platform
