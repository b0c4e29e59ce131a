/*
 * Tests the shared network service and HTTP client against a loopback backend, checking both what
 * reaches the wire and what each completion receives. Requests are built from Repository values
 * with the stored credentials, handed to the service or the client, and the main queue is pumped
 * until a completion runs or the backend has recorded the request. The fixture supplies backend(),
 * on which tests script replies per method and path; some scenarios aim the client elsewhere with
 * routeClient or setTestOptions. Each reply struct counts its completion calls, so every check can
 * demand exactly one.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/APIEnvironment.hpp"
#include "manager/PreferenceData.hpp"
#include "network/NetworkService.hpp"
#include "network/Repository.hpp"
#include "support/LoopbackBackend.hpp"
#include "support/MainQueuePump.hpp"

namespace tavren {
namespace {

// The credential entries every request here is built with.
PreferenceData stored;

using test::LoopbackBackend;
using test::RecordedRequest;
using test::ScriptedReply;

// Path (and, when the URL names one, ":port" of the Host field) of a base URL.
struct URLParts {
  // Host name, followed by ":port" only when the URL carries a port, to match the Host header.
  std::string host;
  std::string path;
};

URLParts partsOf(const std::string& url) {
  // The deleter frees the handle on the single return path; every curl_url_get result is freed
  // with curl_free right after it is copied.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0);
  URLParts parts;
  char* text = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &text, 0) == CURLUE_OK) {
    parts.host = text;
    curl_free(text);
  }
  if (curl_url_get(handle.get(), CURLUPART_PORT, &text, 0) == CURLUE_OK) {  // only when the URL names one
    parts.host += std::string(":") + text;
    curl_free(text);
  }
  if (curl_url_get(handle.get(), CURLUPART_PATH, &text, 0) == CURLUE_OK) {
    parts.path = text;
    curl_free(text);
  }
  return parts;
}

// Path of the DEV base URL, which prefixes every target the backend records while DEV is current.
std::string basePath() { return partsOf(Environment(Environment::DEV).rawValue()).path; }

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A failed build is recorded as a test failure, yet an empty request is returned so the loop can
// go on to its other cases.
URLRequest build(const Repository& repository) {
  auto request = repository.buildURLRequest(stored);
  EXPECT_TRUE(request.has_value());
  return request.value_or(URLRequest{});
}

// calls counts completion runs; status and body stay empty until the completion fills them.
struct DataReply {
  int calls = 0;
  std::optional<std::int64_t> status;
  std::optional<Bytes> body;
};
struct ResultReply {
  int calls = 0;
  std::optional<std::int64_t> status;
  std::optional<TransportResult> result;
};
struct StatusReply {
  int calls = 0;
  std::optional<std::int64_t> status;
};

using DataRequirement = void (NetworkProvider::*)(const URLRequest&, StatusAndDataCompletion);

// Calls the requirement through a member pointer on the shared service, so one helper serves all
// five status-and-data requirements.
DataReply callData(DataRequirement requirement, const URLRequest& request) {
  DataReply reply;
  (sharedNetworkService().get()->*requirement)(request,
                                               [&reply](std::optional<std::int64_t> status, std::optional<Bytes> body) {
                                                 ++reply.calls;
                                                 reply.status = status;
                                                 reply.body = std::move(body);
                                               });
  // Completions arrive on the main queue, so it must be pumped here before reply.calls can change.
  EXPECT_TRUE(test::pumpUntil([&] { return reply.calls > 0; }));
  return reply;
}

ResultReply callSignUp(const URLRequest& request) {
  ResultReply reply;
  sharedNetworkService()->signUp(request, [&reply](std::optional<std::int64_t> status, TransportResult result) {
    ++reply.calls;
    reply.status = status;
    reply.result = std::move(result);
  });
  EXPECT_TRUE(test::pumpUntil([&] { return reply.calls > 0; }));
  return reply;
}

StatusReply callVerifyEmail(const URLRequest& request) {
  StatusReply reply;
  sharedNetworkService()->verifyEmail(request, [&reply](std::optional<std::int64_t> status) {
    ++reply.calls;
    reply.status = status;
  });
  EXPECT_TRUE(test::pumpUntil([&] { return reply.calls > 0; }));
  return reply;
}

// Sends through the HTTP client and returns what the backend received.
RecordedRequest sendAndRecord(LoopbackBackend& backend, const URLRequest& request) {
  // Counted first so that a growth of exactly one shows this request, and no other, reached the
  // backend.
  const std::size_t before = backend.requests().size();
  bool done = false;
  // Goes straight to the HTTP client, bypassing NetworkService; the response itself is ignored.
  platform::HttpClient::shared().send(request, [&done](platform::HttpResponse) { done = true; });
  EXPECT_TRUE(test::pumpUntil([&] { return done; }));
  const auto received = backend.requests();
  EXPECT_EQ(received.size(), before + 1);
  // The newest record is this request; with no records a default one is returned, so the
  // expectations fail instead of reading past the end.
  return received.empty() ? RecordedRequest{} : received.back();
}

class NetworkServiceTest : public test::LoopbackBackendTest {};

// pathAndSuffix is appended to basePath(); an empty body means the request must go out with no
// body at all.
struct WireCase {
  const char* name;
  std::function<Repository()> make;
  const char* method;
  std::string pathAndSuffix;
  std::optional<nlohmann::json> body;
};

TEST_F(NetworkServiceTest, BackendReceivesEachEndpointAsBuilt) {
  // Arguments after the two empty ones are the token and the user id, giving "Bearer tok-1" and
  // the "/42" segments below.
  PreferenceData().saveCredentials(std::nullopt, std::nullopt, "tok-1", "42");
  const nlohmann::json signUp{{"email", "new@example.com"}, {"password", "pw"}, {"offer_email", true}};
  const nlohmann::json launch{{"game_id", "g-1"}, {"provider_id", 7}, {"is_mobile", 0}};
  const nlohmann::json profile{{"city", "Springfield"}};
  const nlohmann::json email{{"email", "ann@example.com"}};
  const WireCase cases[] = {
      {"logIn", [] { return Repository::logIn("ann@example.com", "s3cret"); }, "POST", "/login",
       nlohmann::json{{"email", "ann@example.com"}, {"password", "s3cret"}}},
      {"signUp", [=] { return Repository::signUp(signUp); }, "POST", "/players", signUp},
      {"getGamesList", [] { return Repository::getGamesList(1); }, "GET", "/list_games?page=1&per_page=50",
       std::nullopt},
      {"launchGame", [=] { return Repository::launchGame(launch); }, "POST", "/launch_game", launch},
      {"updatePlayer", [=] { return Repository::updatePlayer(profile); }, "PUT", "/players/42", profile},
      {"resetPassword", [=] { return Repository::resetPassword(email); }, "POST", "/reset-password", email},
      {"verifyEmail", [=] { return Repository::verifyEmail(email); }, "POST", "/request-verification", email},
      {"getCurrencies", [] { return Repository::getCurrencies(); }, "GET", "/currencies", std::nullopt},
      {"getBalance", [] { return Repository::getBalance(); }, "GET", "/balances/player/42", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RecordedRequest received = sendAndRecord(backend(), build(c.make()));
    EXPECT_EQ(received.method, c.method);
    EXPECT_EQ(received.target, basePath() + c.pathAndSuffix);
    EXPECT_EQ(received.header("Authentication-Type"), "default");
    EXPECT_EQ(received.header("Content-Type"), "application/json");
    EXPECT_EQ(received.header("Authorization"), "Bearer tok-1");
    // The headers must reach the wire in a fixed order: Authentication-Type, then Content-Type,
    // then Authorization.
    const auto first = received.headerPosition("Authentication-Type");
    const auto second = received.headerPosition("Content-Type");
    const auto third = received.headerPosition("Authorization");
    ASSERT_TRUE(first && second && third);
    EXPECT_LT(*first, *second);
    EXPECT_LT(*second, *third);
    if (c.body) {
      EXPECT_EQ(nlohmann::json::parse(received.body), *c.body);
    } else {
      // A bodiless request must carry neither framing header, not even a zero Content-Length.
      EXPECT_TRUE(received.body.empty());
      EXPECT_FALSE(received.header("Content-Length").has_value());
      EXPECT_FALSE(received.header("Transfer-Encoding").has_value());
    }
  }
}

// With no token and no user id saved, Authorization is the scheme alone and the balance path ends
// in a bare slash.
TEST_F(NetworkServiceTest, NoStoredCredentialsGiveBareBearerAndEmptyUserSegment) {
  const RecordedRequest login = sendAndRecord(backend(), build(Repository::logIn("a@example.com", "pw")));
  EXPECT_EQ(login.header("Authorization"), "Bearer");
  const RecordedRequest balance = sendAndRecord(backend(), build(Repository::getBalance()));
  EXPECT_EQ(balance.target, basePath() + "/balances/player/");
  EXPECT_EQ(balance.header("Authorization"), "Bearer");
}

TEST_F(NetworkServiceTest, EnvironmentSwitchChangesTheNextRequestsBaseURL) {
  const auto repository = Repository::getCurrencies();
  // DEV comes last, so basePath() again matches the current environment once the loop ends.
  for (Environment::Case env : {Environment::STG, Environment::PROD, Environment::DEV}) {
    const URLParts expected = partsOf(Environment(env).rawValue());
    SCOPED_TRACE(expected.host);
    // Switched before the build, since each build reads the environment current at that moment.
    sharedAPIEnvironment().setApiEnvironment(env);
    const RecordedRequest received = sendAndRecord(backend(), build(repository));
    // Compared with partsOf, so the port appears in the expected Host value only when the base URL
    // names one.
    EXPECT_EQ(received.header("Host"), expected.host);
    EXPECT_EQ(received.target, expected.path + "/currencies");
  }
}

// Every status, 3xx to 5xx included, reaches the completion unchanged; an empty reply body arrives
// as no body rather than empty bytes.
TEST_F(NetworkServiceTest, AnyStatusIsPassedOnWithItsBody) {
  const std::string path = basePath() + "/list_games";
  const struct {
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
  } cases[] = {
      {200, R"({"result":[{"id":1,"name":"Golden Harbor"}]})", {}},
      {204, "", {}},
      {302, "", {{"Location", "https://elsewhere.example/api/v1/list_games"}}},
      {404, R"({"message":"not found"})", {}},
      {500, R"({"message":"server error","code":17})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    ScriptedReply reply;
    reply.status = c.status;
    reply.body = c.body;
    reply.headers = c.headers;
    // Scripted at the path without the query string that the built request carries.
    backend().reply("GET", path, reply);
    const DataReply answer = callData(&NetworkProvider::getGameList, build(Repository::getGamesList(1)));
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.status, c.status);
    if (c.body.empty()) {
      EXPECT_FALSE(answer.body.has_value());
    } else {
      EXPECT_EQ(answer.body, bytes(c.body));
    }
  }
  // One recorded request per case: the 302 produced no second request to its Location.
  EXPECT_EQ(backend().requests().size(), std::size(cases));  // the redirect was not followed
}

TEST_F(NetworkServiceTest, StatusAndDataRequirementsDeliverStatusAndBody) {
  PreferenceData().saveCredentials(std::nullopt, std::nullopt, "tok", "42");
  const struct {
    const char* name;
    DataRequirement requirement;
    std::function<Repository()> make;
    const char* method;
    const char* path;
    int status;
  } cases[] = {
      {"logIn", &NetworkProvider::logIn, [] { return Repository::logIn("a@example.com", "pw"); }, "POST", "/login",
       401},
      {"getGameList", &NetworkProvider::getGameList, [] { return Repository::getGamesList(3); }, "GET", "/list_games",
       200},
      {"launchGame", &NetworkProvider::launchGame,
       [] {
         return Repository::launchGame({{"game_id", "g"}});
       },
       "POST", "/launch_game", 400},
      {"getCurrencyList", &NetworkProvider::getCurrencyList, [] { return Repository::getCurrencies(); }, "GET",
       "/currencies", 503},
      {"getBalance", &NetworkProvider::getBalance, [] { return Repository::getBalance(); }, "GET",
       "/balances/player/42", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedReply reply;
    reply.status = c.status;
    // The body names its case, so a reply meant for another endpoint would fail the comparison.
    reply.body = std::string(R"({"result":")") + c.name + "\"}";
    backend().reply(c.method, basePath() + c.path, reply);
    const DataReply answer = callData(c.requirement, build(c.make()));
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, bytes(reply.body));
  }
}

// For sign-up a completed transfer is a success whatever the HTTP status; an empty body yields a
// success holding no bytes.
TEST_F(NetworkServiceTest, SignUpDeliversStatusAndTransportSuccessWhateverTheStatus) {
  const struct {
    int status;
    std::string body;
  } cases[] = {{201, R"({"result":{"id":"7"}})"}, {409, R"({"message":"taken"})"}, {500, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    ScriptedReply reply;
    reply.status = c.status;
    reply.body = c.body;
    backend().reply("POST", basePath() + "/players", reply);
    const ResultReply answer = callSignUp(build(Repository::signUp({{"email", "n@example.com"}})));
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.status, c.status);
    ASSERT_TRUE(answer.result.has_value());
    ASSERT_TRUE(answer.result->isSuccess());
    EXPECT_EQ(answer.result->value(), c.body.empty() ? std::nullopt : std::optional<Bytes>(bytes(c.body)));
  }
}

TEST_F(NetworkServiceTest, VerifyEmailDeliversTheStatusAlone) {
  for (int status : {200, 401, 500}) {
    SCOPED_TRACE(status);
    ScriptedReply reply;
    reply.status = status;
    // A body is sent so that the test shows it is dropped and only the status is delivered.
    reply.body = R"({"message":"ignored"})";
    backend().reply("POST", basePath() + "/request-verification", reply);
    const StatusReply answer = callVerifyEmail(build(Repository::verifyEmail({{"email", "a@example.com"}})));
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.status, status);
  }
}

// Each scenario aims the client at a place where the transfer cannot
// complete; what it returns is kept alive until the scenario is over.
struct FailureScenario {
  const char* name;
  // Aims the client for one scenario; the returned pointer owns anything that must outlive the
  // calls, such as a second backend.
  std::function<std::shared_ptr<void>(LoopbackBackend&)> prepare;
};

// Scripts POST replies on the three paths used by log-in, sign-up and e-mail verification.
void scriptAll(LoopbackBackend& backend, const ScriptedReply& reply) {
  for (const char* path : {"/login", "/players", "/request-verification"}) {
    backend.reply("POST", basePath() + path, reply);
  }
}

TEST_F(NetworkServiceTest, TransportFailuresGiveNoStatusAndSignUpAFailure) {
  const FailureScenario scenarios[] = {
      {"connection refused",
       [](LoopbackBackend&) -> std::shared_ptr<void> {
         auto options = LoopbackBackend().clientOptions();  // that backend is gone: its port refuses
         // Points the shared client at that dead port for the rest of the scenario.
         platform::HttpClient::setTestOptions(options);
         return nullptr;
       }},
      {"untrusted certificate",
       [](LoopbackBackend&) -> std::shared_ptr<void> {
         // The authority is declared first, so it is constructed before the backend that is built
         // from it.
         struct Stranger {
           test::TestCertificates authority;  // one the client does not trust
           LoopbackBackend backend{authority};
         };
         // Shared, so that the returned keep-alive pointer holds the second backend open while the
         // calls run.
         auto stranger = std::make_shared<Stranger>();
         scriptAll(stranger->backend, ScriptedReply{});
         stranger->backend.routeClient();
         return stranger;
       }},
      {"connection dropped mid-reply",
       [](LoopbackBackend& backend) -> std::shared_ptr<void> {
         ScriptedReply reply;
         // A body over 4,096 bytes long, which the backend cuts off before the reply is complete.
         reply.body = std::string(R"({"result":")") + std::string(4096, 'x') + "\"}";
         reply.dropMidReply = true;
         scriptAll(backend, reply);
         backend.routeClient();
         return nullptr;
       }},
      {"connection closed without a reply",
       [](LoopbackBackend& backend) -> std::shared_ptr<void> {
         ScriptedReply reply;
         reply.closeOnArrival = true;
         scriptAll(backend, reply);
         backend.routeClient();
         return nullptr;
       }},
      {"time-out",
       [](LoopbackBackend& backend) -> std::shared_ptr<void> {
         ScriptedReply reply;
         reply.delay = std::chrono::seconds(20);
         scriptAll(backend, reply);
         auto options = backend.clientOptions();
         // 300 ms against a 20-second delay, so the client gives up long before any reply could
         // arrive.
         options.maxTimeout = std::chrono::milliseconds(300);
         platform::HttpClient::setTestOptions(options);
         return nullptr;
       }},
  };
  // Built once before any scenario changes where the client is aimed; only the transport differs
  // between scenarios.
  const URLRequest login = build(Repository::logIn("a@example.com", "pw"));
  const URLRequest signUp = build(Repository::signUp({{"email", "a@example.com"}}));
  const URLRequest verify = build(Repository::verifyEmail({{"email", "a@example.com"}}));
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // Held to the end of the iteration, so the objects a scenario created live until all three
    // calls have finished.
    const auto keepAlive = scenario.prepare(backend());

    const DataReply loginAnswer = callData(&NetworkProvider::logIn, login);
    EXPECT_EQ(loginAnswer.calls, 1);
    // A transfer that never completes gives no status at all, not a zero or error status.
    EXPECT_FALSE(loginAnswer.status.has_value());

    const ResultReply signUpAnswer = callSignUp(signUp);
    EXPECT_EQ(signUpAnswer.calls, 1);
    EXPECT_FALSE(signUpAnswer.status.has_value());
    ASSERT_TRUE(signUpAnswer.result.has_value());
    ASSERT_TRUE(signUpAnswer.result->isFailure());
    // Sign-up alone reports the failure itself, with a non-empty error text.
    EXPECT_FALSE(signUpAnswer.result->error().empty());

    const StatusReply verifyAnswer = callVerifyEmail(verify);
    EXPECT_EQ(verifyAnswer.calls, 1);
    EXPECT_FALSE(verifyAnswer.status.has_value());
  }
}

TEST_F(NetworkServiceTest, CompletionsRunOnTheMainQueueWhateverThreadSent) {
  scriptAll(backend(), ScriptedReply{});
  const URLRequest login = build(Repository::logIn("a@example.com", "pw"));
  const URLRequest signUp = build(Repository::signUp({{"email", "a@example.com"}}));
  const URLRequest verify = build(Repository::verifyEmail({{"email", "a@example.com"}}));

  std::vector<std::thread::id> completionThreads;
  std::vector<std::thread> senders;
  senders.emplace_back([&] {
    // The completion pushes onto the vector without a lock, which works only because every
    // completion runs on the main queue.
    sharedNetworkService()->logIn(login, [&](auto, auto) { completionThreads.push_back(std::this_thread::get_id()); });
  });
  senders.emplace_back([&] {
    sharedNetworkService()->signUp(signUp,
                                   [&](auto, auto) { completionThreads.push_back(std::this_thread::get_id()); });
  });
  senders.emplace_back([&] {
    sharedNetworkService()->verifyEmail(verify, [&](auto) { completionThreads.push_back(std::this_thread::get_id()); });
  });
  // All three sends are issued and their threads finished before any pumping begins.
  for (auto& sender : senders) sender.join();

  // Pumped on this thread, so each completion must run here whichever sender thread issued it.
  ASSERT_TRUE(test::pumpUntil([&] { return completionThreads.size() == 3; }));
  for (const auto& id : completionThreads) EXPECT_EQ(id, std::this_thread::get_id());
}

}  // namespace
}  // namespace tavren
