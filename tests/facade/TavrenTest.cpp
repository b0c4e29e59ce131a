/*
 * Drives the Tavren façade against a loopback backend that records each request and answers with
 * scripted replies, then pumps the main queue until the answers are handled. SetUp resets the
 * façade's use cases and attaches a CaptureSink to the process-wide logger, and TearDown detaches
 * it, so each test sees only its own log lines. The tests check several things: which start-up
 * requests initialize sends for each stored token and credential, how catalogue pages are counted,
 * and how the use cases made by the façade are shared. They also check that results and observers
 * run only when the main queue is pumped, including when several threads call at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/sinks/base_sink.h>

#include "core/APIEnvironment.hpp"
#include "core/Environment.hpp"
#include "manager/PreferenceData.hpp"
#include "platform/HttpClient.hpp"
#include "platform/LogFacility.hpp"
#include "support/LoopbackBackend.hpp"
#include "support/MainQueuePump.hpp"
#include "tavren/facade/Tavren.hpp"
#include "tavren/platform/SecureStore.hpp"
#include "tavren_build/BuildSettings.hpp"
#include "usecases/UseCaseAccess.hpp"
#include "usecases/UseCaseErrors.hpp"

namespace tavren {
namespace {

using nlohmann::json;
using test::RecordedRequest;
using test::ScriptedReply;

/// Every line the process-wide logger writes while it is installed.
class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Returns a copy taken under the sink's own mutex, the one base_sink holds while calling
  // sink_it_, so a test can read while the logger writes.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 protected:
  // Called by base_sink with mutex_ already held. Only error and debug get a name; every other
  // level becomes "other", so expected lines begin with "error " or "debug ".
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::string level = msg.level == spdlog::level::err     ? "error"
                        : msg.level == spdlog::level::debug ? "debug"
                                                            : "other";
    // The payload is a view that is not null-terminated, so the string is built from its data and
    // size.
    lines_.push_back(level + " " + std::string(msg.payload.data(), msg.payload.size()));
  }
  void flush_() override {}

 private:
  std::vector<std::string> lines_;
};

/// Host (with any port) and path of an environment's base URL.
struct BaseURL {
  std::string host;
  std::string path;
};

BaseURL baseURL(Environment environment) {
  const std::string& url = environment.rawValue();
  const std::size_t start = url.find("://") + 3;
  const std::size_t slash = url.find('/', start);
  return {url.substr(start, slash - start), slash == std::string::npos ? "" : url.substr(slash)};
}

// Counts requests by path alone: the query is cut at the first '?', so "/api/list_games?page=1&x"
// counts as "/api/list_games". A target with no '?' is compared whole.
std::size_t countPath(const std::vector<RecordedRequest>& requests, const std::string& path) {
  return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [&](const RecordedRequest& r) {
    return r.target.substr(0, r.target.find('?')) == path;
  }));
}

// The player id 1042 in this answer is what later checks read back as the user's identifier.
const std::string kPlayerAnswer =
    R"({"result":{"token":"fresh-token","player":{"id":"1042","email":"jane@example.com"}}})";
const std::string kGamesAnswer = R"({"result":[{"id":1,"slug":"first"}]})";
const std::string kCurrenciesAnswer = R"({"result":[{"alphabetic_code":"EUR"}]})";

class TavrenTest : public test::LoopbackBackendTest {
 protected:
  void SetUp() override {
    // Calls the base SetUp first, so the loopback backend is running before anything here can post
    // a request.
    LoopbackBackendTest::SetUp();
    // Lines are written only when development was current at the first
    // post of the process; fix that before any test sets another backend.
    sharedAPIEnvironment().isDev();
    test::drainMainQueue();
    // Each test starts from a façade whose use cases are still to be made.
    sdk().setPlayer(nullptr);
    sdk().setArcade(nullptr);
    sdk().setUtils(nullptr);
    // The sink is attached after the façade is reset, so it holds only lines written from here on.
    platform::logFacility().sinks().push_back(capture);
  }
  void TearDown() override {
    auto& sinks = platform::logFacility().sinks();
    // Erase-remove by pointer equality takes this test's sink off the shared logger, so lines
    // written by later tests do not reach it.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), capture), sinks.end());
    LoopbackBackendTest::TearDown();
  }

  static Tavren& sdk() { return Tavren::instance(); }

  /// Scripts the answers of the endpoints used at start-up.
  void script(int logInStatus, const std::string& logInBody, int currencyStatus, const std::string& currencyBody) {
    auto answer = [](int status, const std::string& body) {
      ScriptedReply reply;
      reply.status = status;
      reply.body = body;
      return reply;
    };
    for (Environment env : {Environment::PROD, Environment::DEV, Environment::STG}) {
      const std::string base = baseURL(env).path;
      backend().reply("POST", base + "/login", answer(logInStatus, logInBody));
      backend().reply("GET", base + "/list_games", answer(200, kGamesAnswer));
      backend().reply("GET", base + "/currencies", answer(currencyStatus, currencyBody));
    }
  }

  static void store(const std::string& key, const std::optional<std::string>& value) {
    // nullopt writes nothing, while an empty string is saved as a value.
    if (value) platform::sharedSecureStore()->save(key, *value);
  }

  /// Pumps until every request sent has been answered and handled.
  static bool settle(const std::function<bool()>& done) {
    // Done also requires that no HTTP request is still in flight. The extra drain then runs
    // handlers queued by the last answer. The result tells whether the condition was met before
    // pumpUntil gave up.
    const bool arrived = test::pumpUntil([&] { return done() && platform::HttpClient::shared().inFlight() == 0; });
    test::drainMainQueue();
    return arrived;
  }

  // One sink per test instance, shared with the logger only between SetUp and TearDown.
  std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
};

TEST_F(TavrenTest, WithoutAStoredTokenOnlyTheCurrencyListIsRequestedFromTheChosenBackend) {
  struct Case {
    ApiEnvironment api;
    Environment expected;
    std::optional<std::string> token;
  };
  // The STG case stores an empty token, and the test expects it to act like no token: only the
  // currency list is requested.
  const std::vector<Case> cases = {
      {ApiEnvironment::PROD, Environment::PROD, std::nullopt},
      {ApiEnvironment::STG, Environment::STG, ""},
      {ApiEnvironment::DEV, Environment::DEV, std::nullopt},
  };
  script(200, kPlayerAnswer, 200, kCurrenciesAnswer);
  // The backend's record grows across the cases, so seen holds the count from earlier cases and
  // each case expects exactly one more request.
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.rawValue());
    // Clearing utils makes each case build a new utils use case, so its currency list starts empty
    // and the check below reads this case's download.
    sdk().setUtils(nullptr);
    store("token", c.token);

    sdk().initialize(c.api);
    // Nothing is sent from the caller's thread: the currency request is
    // built in a main-queue task.
    EXPECT_EQ(platform::HttpClient::shared().inFlight(), 0u);
    EXPECT_EQ(backend().requests().size(), seen);
    // The ApiEnvironment given to initialize is mapped to the shared Environment before initialize
    // returns.
    EXPECT_EQ(sharedAPIEnvironment().apiEnvironment(), c.expected);

    ASSERT_TRUE(settle([&] { return backend().requests().size() > seen; }));
    const auto requests = backend().requests();
    ASSERT_EQ(requests.size(), seen + 1);
    const RecordedRequest& sent = requests.back();
    EXPECT_EQ(sent.method, "GET");
    // The target path and the Host header both come from the expected environment's base URL,
    // which shows the request went to the chosen backend.
    EXPECT_EQ(sent.target, baseURL(c.expected).path + "/currencies");
    EXPECT_EQ(sent.header("Host"), baseURL(c.expected).host);
    const auto list = sdk().utils()->currencyList()->value();
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().alphabeticCode(), "EUR");
    seen = requests.size();
  }
}

TEST_F(TavrenTest, AStoredTokenRenewsTheLogInWithTheStoredCredentials) {
  struct Case {
    std::optional<std::string> email;
    std::optional<std::string> password;
    json sent;
  };
  // With no stored credentials, the renewed log-in sends settings::kFallbackEmail and an empty
  // password.
  const std::vector<Case> cases = {
      {"jane@example.com", "s3cret", {{"email", "jane@example.com"}, {"password", "s3cret"}}},
      {std::nullopt, std::nullopt, {{"email", settings::kFallbackEmail}, {"password", ""}}},
  };
  script(200, kPlayerAnswer, 200, kCurrenciesAnswer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent.dump());
    // Fresh player and arcade for each case, so the islogin and gameList values waited on below
    // belong to this case.
    sdk().setPlayer(nullptr);
    sdk().setArcade(nullptr);
    const std::size_t before = backend().requests().size();
    store("token", "stored-token");
    store("email", c.email);
    store("password", c.password);

    sdk().initialize(ApiEnvironment::DEV);
    // The log-in request has left from the caller's thread.
    EXPECT_EQ(platform::HttpClient::shared().inFlight(), 1u);

    auto player = sdk().player();
    auto games = sdk().arcade()->gameList();
    // Waits for a reported log-in and for a successful catalogue value; the catalogue page is only
    // asked for once the log-in answer is handled.
    ASSERT_TRUE(settle([&] {
      const auto value = games->value();
      return player->islogin()->value() && value.isSuccess() && value.value().has_value();
    }));

    const auto all = backend().requests();
    // Keeps only the requests this case caused, by skipping the first before entries.
    const std::vector<RecordedRequest> requests(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    const std::string base = baseURL(Environment::DEV).path;
    // Exactly three requests: the log-in, one catalogue page and the currency list.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(countPath(requests, base + "/login"), 1u);
    EXPECT_EQ(countPath(requests, base + "/list_games"), 1u);
    EXPECT_EQ(countPath(requests, base + "/currencies"), 1u);
    for (const RecordedRequest& r : requests) {
      if (r.target == base + "/login") {
        EXPECT_EQ(json::parse(r.body), c.sent);
        EXPECT_EQ(r.header("Authorization"), "Bearer stored-token");
      }
      // rfind with position 0 is a prefix test; "page=1&" shows the first catalogue page was
      // requested.
      if (r.target.rfind(base + "/list_games?", 0) == 0) {
        EXPECT_NE(r.target.find("page=1&"), std::string::npos) << r.target;
      }
    }
    const auto user = player->userInformation()->value();
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->identifier(), "1042");
    // Removed so the next case, whose nullopt values write nothing, finds no credentials.
    platform::sharedSecureStore()->remove("email");
    platform::sharedSecureStore()->remove("password");
  }
}

TEST_F(TavrenTest, FailedStartUpWorkIsLoggedByTheUseCaseAndByTheFacade) {
  // Both the log-in and the currency list answer 500, so neither start-up step succeeds.
  script(500, "{}", 500, "{}");
  store("token", "stored-token");

  sdk().initialize(ApiEnvironment::DEV);
  // Built from the use-case error's own what() text, so the expected line follows that wording.
  const std::string startSession = "error Tavren.startSession() - Line: 68 - " +
                                   std::string(PlayerUseCaseError(PlayerUseCaseError::internalError).what());
  const std::string currencies = "error Tavren.downloadCurrencylist() - Line: 80 - " +
                                 std::string(UtilsUseCaseError(UtilsUseCaseError::internalError).what());
  auto has = [&](const std::string& line) {
    const auto lines = capture->lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  // Waits until both façade lines are logged; the use-case lines are checked below.
  ASSERT_TRUE(settle([&] { return has(startSession) && has(currencies); }));

  const auto lines = capture->lines();
  const std::vector<std::string> expected = {
      R"(error PlayerUseCase.logIn(email:password:result:) - Line: 87 - serverError("500"))",
      startSession,
      R"(error UtilsUseCase.getCurrencyList(result:) - Line: 62 - serverError("500"))",
      currencies,
  };
  for (const std::string& line : expected) {
    // Each line must appear exactly once: the use case logs the server error, the façade logs its
    // own failure, and neither is repeated.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
  }
  EXPECT_FALSE(sdk().player()->islogin()->value());
  EXPECT_FALSE(sdk().player()->userInformation()->value().has_value());
  EXPECT_FALSE(sdk().utils()->currencyList()->value().has_value());
  // A failed log-in never asks for the first catalogue page.
  EXPECT_EQ(countPath(backend().requests(), baseURL(Environment::DEV).path + "/list_games"), 0u);
}

TEST_F(TavrenTest, TheFirstReadOfPlayerMakesArcadeAndSharesIt) {
  // Reading the player first makes the arcade it depends on; the façade's arcade and the player's
  // dependency are then the same object.
  const auto player = sdk().player();
  const auto arcade = sdk().arcade();
  ASSERT_NE(arcade, nullptr);
  EXPECT_EQ(UseCaseAccess::dependencies(*player).gameUseCase(), arcade);
  EXPECT_EQ(sdk().player(), player);

  // A new arcade reaches the downloads; the player keeps the one it was built with.
  const auto replacement = UseCaseAccess::makeGameUseCase();
  // Replacing the arcade changes only the façade's reference; the player keeps the arcade it was
  // built with.
  sdk().setArcade(replacement);
  EXPECT_EQ(sdk().arcade(), replacement);
  EXPECT_EQ(UseCaseAccess::dependencies(*sdk().player()).gameUseCase(), arcade);
}

TEST_F(TavrenTest, CatalogueDownloadsStartAtPageOneAndCountOn) {
  script(200, kPlayerAnswer, 200, kCurrenciesAnswer);
  enum class Call { more, first };
  struct Step {
    Call call;
    std::string page;
  };
  // Trace of the steps: more asks for page 1 because nothing has been downloaded yet, more asks
  // for 2, first goes back to 1, and the next more asks for 2 again.
  const std::vector<Step> steps = {{Call::more, "1"}, {Call::more, "2"}, {Call::first, "1"}, {Call::more, "2"}};
  const std::string path = baseURL(Environment::DEV).path + "/list_games?page=";
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    if (steps[i].call == Call::more) {
      sdk().downloadMoreGameList();
    } else {
      sdk().downloadGameList();
    }
    // Each step must add exactly one request, so the backend's record holds i + 1 entries after
    // step i.
    ASSERT_TRUE(settle([&] { return backend().requests().size() > i; }));
    const auto requests = backend().requests();
    ASSERT_EQ(requests.size(), i + 1);
    // The target must start with the path, the expected page and '&', so "page=1" cannot match
    // "page=12".
    EXPECT_EQ(requests.back().target.rfind(path + steps[i].page + "&", 0), 0u) << requests.back().target;
  }
}

TEST_F(TavrenTest, InitializeAfterLogOutDoesNotLogInAgain) {
  script(200, kPlayerAnswer, 200, kCurrenciesAnswer);
  store("token", "stored-token");
  store("email", "jane@example.com");
  store("password", "s3cret");
  const std::string base = baseURL(Environment::DEV).path;

  sdk().initialize(ApiEnvironment::DEV);
  auto player = sdk().player();
  // Start-up with a stored token sends the log-in, a catalogue page and the currency list, so
  // three requests are awaited.
  ASSERT_TRUE(settle([&] { return player->islogin()->value() && backend().requests().size() >= 3; }));
  ASSERT_EQ(countPath(backend().requests(), base + "/login"), 1u);

  player->logOut();
  sdk().initialize(ApiEnvironment::DEV);
  // After logOut, initialize sends nothing from the caller's thread, unlike the first call, which
  // sent the log-in at once.
  EXPECT_EQ(platform::HttpClient::shared().inFlight(), 0u);
  // Only a second currency request follows; the log-in count stays at 1 and the player stays
  // logged out.
  ASSERT_TRUE(settle([&] { return countPath(backend().requests(), base + "/currencies") == 2; }));

  EXPECT_EQ(countPath(backend().requests(), base + "/login"), 1u);
  EXPECT_FALSE(player->islogin()->value());
}

// A host that pumps once per frame: once an answer has reached the main
// queue, one runPending() runs the call's result and tells every observer the
// call sets. A sign-up is answered twice (the sign-up, then its log-in).
TEST_F(TavrenTest, OnePumpAfterTheAnswerRunsTheResultAndTellsTheObservers) {
  script(200, kPlayerAnswer, 200, kCurrenciesAnswer);
  const std::string base = baseURL(Environment::DEV).path;
  const auto answer = [](int status, const std::string& body) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
  };
  backend().reply("POST", base + "/players", answer(201, R"({"result":{"id":"n1"}})"));
  backend().reply("POST", base + "/request-verification", answer(200, ""));
  backend().reply("POST", base + "/launch_game", answer(200, R"({"result":{"play_for_fun":"https://play.example"}})"));
  // The balance path holds the id 1042 that saveCredentials stores before each case.
  backend().reply("GET", base + "/balances/player/1042", answer(200, R"({"result":[{"amount":1250.75}]})"));
  // A log-in's own catalogue page comes later, in a frame of its own, and so
  // does the log-in that a sign-up's answer starts.
  ScriptedReply games = answer(200, kGamesAnswer);
  // Delays of 300 and 200 ms keep these answers from reaching the queue together with the answer
  // being pumped.
  games.delay = std::chrono::milliseconds(300);
  backend().reply("GET", base + "/list_games", games);
  ScriptedReply logIn = answer(200, kPlayerAnswer);
  logIn.delay = std::chrono::milliseconds(200);
  backend().reply("POST", base + "/login", logIn);
  // Sets the environment directly, without initialize, so no start-up requests are sent.
  sharedAPIEnvironment().setApiEnvironment(Environment::DEV);

  using Call = std::function<void(const std::function<void()>& answered)>;
  // Wraps the done flag in a result callback: it runs the call's result, turns a thrown exception
  // into a test failure, then marks the call answered.
  const auto inner = [](const std::function<void()>& answered) {
    return [answered](const auto& run) {
      try {
        run();
      } catch (const std::exception&) {
        ADD_FAILURE() << "the call failed";
      }
      answered();
    };
  };
  struct Case {
    const char* name;
    Call call;
    // Number of answers to pump one at a time: a sign-up needs two.
    std::size_t answers;
    std::vector<std::string> observed;  // what the call sets
    // False for downloadGameList, which takes no result callback, so answered must stay false.
    bool hasResult = true;
  };
  const std::vector<Case> cases = {
      {"logIn",
       [&](auto done) { sdk().player()->logIn("jane@example.com", "pw", inner(done)); },
       1,
       {"islogin", "userInformation"}},
      {"signUp",
       [&](auto done) {
         sdk().player()->signUp(SignUpEntity({.email = "new@example.com", .password = "pw"}), inner(done));
       },
       2,
       {"islogin", "userInformation"}},
      {"verifyEmail", [&](auto done) { sdk().player()->verifyEmail(inner(done)); }, 1, {}},
      {"downloadGameList", [&](auto) { sdk().downloadGameList(); }, 1, {"gameList"}, false},
      {"launchGame", [&](auto done) { sdk().arcade()->launchGame("g1", 7, "slug", inner(done)); }, 1, {}},
      {"getCurrencyList", [&](auto done) { sdk().utils()->getCurrencyList(inner(done)); }, 1, {"currencyList"}},
      {"getBalance", [&](auto done) { sdk().utils()->getBalance(inner(done)); }, 1, {"balance"}},
  };
  auto& queue = platform::MainQueue::main();
  // Waits, without pumping, until the worker has queued an answer.
  const auto answerQueued = [&queue] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (queue.pendingCount() == 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts logged out, with credentials, a token and player id 1042 saved.
    sdk().player()->logOut();
    PreferenceData().saveCredentials("jane@example.com", "pw", "old-token", "1042");
    std::vector<std::string> told;
    bool answered = false;
    // One owner per case is passed to every observe call below.
    const auto owner = std::make_shared<int>(0);
    const auto watch = [&](const char* name, const auto& observable) {
      observable->observe(owner, [&told, name](const auto&) { told.emplace_back(name); });
    };
    watch("islogin", sdk().player()->islogin());
    watch("userInformation", sdk().player()->userInformation());
    watch("gameList", sdk().arcade()->gameList());
    watch("currencyList", sdk().utils()->currencyList());
    watch("balance", sdk().utils()->balance());
    test::drainMainQueue();  // each observer's first call
    told.clear();

    std::size_t sent = backend().requests().size();
    c.call([&] { answered = true; });
    for (std::size_t i = 1; i <= c.answers; ++i) {
      // For each answer, this waits until the backend has recorded one more request and an answer
      // task is queued. It checks that neither the result nor any observer has run, then runs the
      // queue once.
      ASSERT_TRUE(backend().waitForRequests(++sent));
      ASSERT_TRUE(answerQueued());
      ASSERT_FALSE(answered);
      ASSERT_TRUE(told.empty());
      queue.runPending();
    }
    EXPECT_EQ(answered, c.hasResult);
    // One pump can tell the same observer more than once, so the names are sorted and deduplicated
    // before comparing with the expected list, which is itself sorted.
    std::sort(told.begin(), told.end());
    told.erase(std::unique(told.begin(), told.end()), told.end());
    EXPECT_EQ(told, c.observed);
    // Lets the delayed replies finish so they do not reach the queue during the next case.
    settle([] { return true; });
  }
}

// Host threads other than the pumping one call at once, from the first read
// of the use cases on, while the pumping thread runs the answers; every
// result runs once, on the pumping thread.
TEST_F(TavrenTest, CallsFromSeveralHostThreadsAtOnceAnswerOnThePumpingThread) {
  constexpr int kThreads = 4;
  script(200, kPlayerAnswer, 200, kCurrenciesAnswer);
  const std::string base = baseURL(Environment::DEV).path;
  ScriptedReply launch;
  launch.body = R"({"result":{"play_for_fun":"https://play.example/fun"}})";
  backend().reply("POST", base + "/launch_game", launch);
  sharedAPIEnvironment().setApiEnvironment(Environment::DEV);

  // Touched only on the pumping thread (results and observer blocks).
  struct Calls {
    int logIn = 0, launchGame = 0, currencies = 0, observed = 0, failed = 0, offPumpingThread = 0;
  };
  // One counter set per host thread, indexed by t; all of them are written only on the pumping
  // thread.
  std::vector<Calls> calls(kThreads);
  std::vector<std::shared_ptr<PlayerUseCase>> players(kThreads);
  std::atomic<int> finished{0};
  const auto owner = std::make_shared<int>(0);
  // The test thread does the pumping through settle, so every result and observer must run on this
  // id.
  const auto pumping = std::this_thread::get_id();
  std::vector<std::jthread> hosts;
  for (int t = 0; t < kThreads; ++t) {
    hosts.emplace_back([&, t] {
      Calls& c = calls[static_cast<std::size_t>(t)];
      // Counts any run off the pumping thread, bumps the call's counter, then runs the result and
      // counts an exception as a failure.
      const auto answered = [&c, pumping](int& counter, const auto& inner) {
        if (std::this_thread::get_id() != pumping) ++c.offPumpingThread;
        ++counter;
        try {
          inner();
        } catch (const std::exception&) {
          ++c.failed;
        }
      };
      // Each thread records the player it got, to check that reads from several threads at once
      // make one player.
      players[static_cast<std::size_t>(t)] = sdk().player();
      sdk().player()->islogin()->observe(owner, [&c, pumping](const bool&) {
        if (std::this_thread::get_id() != pumping) ++c.offPumpingThread;
        ++c.observed;
      });
      sdk().player()->logIn("jane@example.com", "s3cret",
                            [&c, answered](const std::function<void()>& inner) { answered(c.logIn, inner); });
      sdk().arcade()->launchGame(
          "g1", 7, "slug",
          [&c, answered](const std::function<std::optional<std::string>()>& inner) { answered(c.launchGame, inner); });
      sdk().utils()->getCurrencyList(
          [&c, answered](const std::function<void()>& inner) { answered(c.currencies, inner); });
      // Each thread also asks for the next catalogue page without a result callback.
      sdk().downloadMoreGameList();
      ++finished;
    });
  }
  // Pumps on this thread while the host threads are still calling; done once all threads have
  // returned and every thread's three results have run.
  const bool arrived = settle([&] {
    return finished == kThreads && std::all_of(calls.begin(), calls.end(), [](const Calls& c) {
             return c.logIn == 1 && c.launchGame == 1 && c.currencies == 1;
           });
  });
  // Joined before the assertion, so no host thread outlives the counters it refers to.
  for (auto& host : hosts) host.join();
  ASSERT_TRUE(arrived);
  // The first page of each log-in is asked for when its answer is handled.
  settle([&] { return countPath(backend().requests(), base + "/list_games") >= std::size_t{2 * kThreads}; });

  // All threads got the same player object, though they read it at the same time.
  for (const auto& player : players) EXPECT_EQ(player, players.front());
  for (const Calls& c : calls) {
    EXPECT_EQ(c.logIn, 1);
    EXPECT_EQ(c.launchGame, 1);
    EXPECT_EQ(c.currencies, 1);
    EXPECT_EQ(c.failed, 0);
    EXPECT_GE(c.observed, 1);
    EXPECT_EQ(c.offPumpingThread, 0);
  }
  const auto requests = backend().requests();
  EXPECT_EQ(countPath(requests, base + "/login"), std::size_t{kThreads});
  EXPECT_EQ(countPath(requests, base + "/launch_game"), std::size_t{kThreads});
  EXPECT_EQ(countPath(requests, base + "/currencies"), std::size_t{kThreads});
  // Each thread's page, and the first page after each log-in.
  EXPECT_EQ(countPath(requests, base + "/list_games"), std::size_t{2 * kThreads});
  EXPECT_TRUE(sdk().player()->islogin()->value());
}

}  // namespace
}  // namespace tavren
