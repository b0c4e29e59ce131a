/*
 * Tests for the player use case, run against a loopback HTTP backend or against fake log-in and
 * e-mail services swapped in through UseCaseAccess::dependencies. Each case usually builds fresh
 * use cases with makeUseCases, seeds the shared secure store, scripts backend replies by method
 * and path, and pumps the main queue until an expected request or answer appears. The host's
 * result callback receives an inner closure that throws PlayerUseCaseError on failure. The tests
 * check when the closure is offered compared with the call returning, what state is already
 * visible at that moment, and that nothing changes on failure. The last test checks the exact text
 * written to stdout.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/LoggerManagerProvider.hpp"
#include "manager/PreferenceData.hpp"
#include "platform/LogFacility.hpp"
#include "services/EmailServiceDataSource.hpp"
#include "services/LogInServiceDataSource.hpp"
#include "support/LoopbackBackend.hpp"
#include "support/MainQueuePump.hpp"
#include "support/RecordingLogger.hpp"
#include "tavren/platform/MainQueue.hpp"
#include "tavren/platform/SecureStore.hpp"
#include "tavren/usecases/GameUseCase.hpp"
#include "tavren/usecases/PlayerUseCase.hpp"
#include "tavren_build/BuildSettings.hpp"
#include "usecases/UseCaseAccess.hpp"
#include "usecases/UseCaseErrors.hpp"

namespace tavren {
namespace {

using test::drainMainQueue;
using test::pumpUntil;
using test::ScriptedReply;
using Inner = std::function<void()>;

// The function tags expected in the player use case's log lines.
constexpr const char* kLogInTag = "PlayerUseCase.logIn(email:password:result:)";
constexpr const char* kSignUpTag = "PlayerUseCase.signUp(userEntity:result:)";
constexpr const char* kVerifyTag = "PlayerUseCase.verifyEmail(result:)";

// The backend path of an endpoint: the development base URL's path + `path`.
std::string apiPath(const std::string& path) {
  const std::string_view base = settings::kBaseURLDev;
  const auto host = base.find("://");
  // Without "://" the search starts at the beginning, so the first slash anywhere begins the path.
  const auto slash = base.find('/', host == std::string_view::npos ? 0 : host + 3);
  return std::string(slash == std::string_view::npos ? std::string_view() : base.substr(slash)) + path;
}

using Post = test::LogLine;
using test::RecordingLogger;

// The four credential entries as the secure store holds them.
using Stored = std::map<std::string, std::optional<std::string>>;

// All four keys are always read, so a missing entry appears as nullopt and whole stores can be
// compared for equality.
Stored readStore() {
  auto store = platform::sharedSecureStore();
  Stored out;
  for (const char* key : {"email", "password", "token", "userId"}) out[key] = store->read(key);
  return out;
}

// Seeded before a call so that a test can tell whether the call overwrote the credentials or left
// them alone.
const Stored kOldCredentials = {
    {"email", "old@tavren.example"}, {"password", "old-pw"}, {"token", "old-token"}, {"userId", "old-id"}};

// An absent value removes the key. Keys not named in the map are left as they are.
void writeStore(const Stored& entries) {
  auto store = platform::sharedSecureStore();
  for (const auto& [key, value] : entries) {
    if (value) {
      store->save(key, *value);
    } else {
      store->remove(key);
    }
  }
}

ScriptedReply answer(int status, std::string body) {
  ScriptedReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

// The connection is closed without a reply.
ScriptedReply noReply() {
  ScriptedReply reply;
  reply.closeOnArrival = true;
  return reply;
}

// Calls the inner closure; the PlayerUseCaseError it throws, if any.
std::optional<PlayerUseCaseError> callInner(const Inner& inner) {
  try {
    inner();
  } catch (const PlayerUseCaseError& e) {
    return e;
  }
  return std::nullopt;
}

// A log-in service that answers with a given result, at once or from a
// main-queue task.
class FakeLogInService final : public LogInServiceDataSource {
 public:
  // With immediate set, the answer is delivered inside logIn, like a request that fails before
  // sending. Otherwise it is posted as a main-queue task and arrives only after logIn returns.
  FakeLogInService(LogInResult answer, bool immediate) : answer_(std::move(answer)), immediate_(immediate) {}
  void logIn(const std::string&, const std::string&, ResultFunction result) override {
    if (immediate_) {
      result(answer_);
    } else {
      // The answer is copied into the task, so every task delivers the same result.
      platform::MainQueue::main().async([result = std::move(result), answer = answer_] { result(answer); });
    }
  }

 private:
  LogInResult answer_;
  bool immediate_;
};

// An e-mail service that keeps each call's body and result function.
class FakeEmailService final : public EmailServiceDataSource {
 public:
  // Each call's body is kept for inspection. Without an immediate result, the result function is
  // stored so a test can call it later, and more than once.
  void verifyEmail(const nlohmann::json& params, ResultFunction result) override {
    bodies.push_back(params);
    if (immediate) {
      result(*immediate);
    } else {
      pending.push_back(std::move(result));
    }
  }
  std::optional<EmailResult> immediate;
  std::vector<nlohmann::json> bodies;
  std::vector<ResultFunction> pending;
};

// Wraps parsed JSON as a successful log-in result; a malformed string makes the parse throw.
LogInServiceDataSource::LogInResult logInSuccess(const char* resultJSON) {
  return LogInServiceDataSource::LogInResult::success(LogInEntity(nlohmann::json::parse(resultJSON)));
}

class PlayerUseCaseTest : public test::LoopbackBackendTest {
 protected:
  void SetUp() override {
    // The backend is started before the queue is drained and the use cases are built on it.
    LoopbackBackendTest::SetUp();
    drainMainQueue();
    makeUseCases(true);
  }

  void TearDown() override {
    // The use cases are released before the backend base class tears down.
    player.reset();
    game.reset();
    LoopbackBackendTest::TearDown();
  }

  // A new player use case (with a games use case when asked) whose lines go
  // to `logger`.
  void makeUseCases(bool withGames) {
    // The games use case gets a separate logger, so `logger` holds only the player use case's
    // lines.
    game = withGames ? UseCaseAccess::makeGameUseCase() : nullptr;
    if (game) UseCaseAccess::setLog(*game, std::make_shared<RecordingLogger>());
    player = UseCaseAccess::makePlayerUseCase(game);
    logger = std::make_shared<RecordingLogger>();
    UseCaseAccess::setLog(*player, logger);
  }

  // Counts requests by method and target prefix. rfind at position 0 is a prefix test, so targets
  // carrying a query string still count.
  std::size_t requestsTo(const std::string& method, const std::string& pathPrefix) const {
    std::size_t n = 0;
    for (const auto& r : backend_->requests()) n += (r.method == method && r.target.rfind(pathPrefix, 0) == 0) ? 1 : 0;
    return n;
  }

  std::shared_ptr<GameUseCase> game;
  std::shared_ptr<PlayerUseCase> player;
  std::shared_ptr<RecordingLogger> logger;
};

// --- log-in ---------------------------------------------------------------

TEST_F(PlayerUseCaseTest, LogInSuccessStoresPublishesLogsAnswersThenRefreshesGamesInALaterTask) {
  backend().reply("POST", apiPath("/login"),
                  answer(200, R"({"result":{"token":"tok-9","player":{"id":"p-9","email":"answer@tavren.example"}}})"));
  // Page 5 shows whether the games refresh has run yet, because the refresh asks for page 1.
  UseCaseAccess::setPageNumber(*game, 5);
  std::vector<std::string> events;
  logger->onPost = [&](const Post& p) { events.push_back("log " + p.message); };
  const auto owner = std::make_shared<int>(0);
  player->userInformation()->observe(owner, [&](const std::optional<Player>& p) {
    events.push_back("observer " + (p ? p->identifier().value_or("?") : std::string("none")) + " page " +
                     std::to_string(UseCaseAccess::pageNumber(*game)));
  });
  // The observer's initial notification is delivered here and then discarded.
  drainMainQueue();
  events.clear();

  struct Seen {
    Stored store;
    std::optional<std::string> playerID;
    std::int64_t pageNumber;
    bool isloginBefore;
    bool isloginAfter;
  };
  std::optional<Seen> seen;
  // The callback records what is visible at the moment the host is answered: the store, the
  // published player, the page, and islogin before and after the inner closure.
  player->logIn("typed@tavren.example", "secret", [&](const Inner& inner) {
    events.push_back("result");
    const auto published = player->userInformation()->value();
    seen = Seen{readStore(), published ? published->identifier() : std::nullopt, UseCaseAccess::pageNumber(*game),
                player->islogin()->value(), false};
    inner();
    seen->isloginAfter = player->islogin()->value();
  });
  // The log-in answer never arrives while logIn is still running.
  EXPECT_FALSE(seen.has_value());
  ASSERT_TRUE(pumpUntil([&] { return requestsTo("GET", apiPath("/list_games")) == 1; }));

  ASSERT_TRUE(seen.has_value());
  // The stored e-mail comes from the answer, while the password is the typed one.
  const Stored expectedStore = {
      {"email", "answer@tavren.example"}, {"password", "secret"}, {"token", "tok-9"}, {"userId", "p-9"}};
  EXPECT_EQ(seen->store, expectedStore);
  EXPECT_EQ(seen->playerID, "p-9");
  EXPECT_EQ(seen->pageNumber, 5) << "the games page was requested before the host's result returned";
  // islogin becomes true only when the host calls the inner closure.
  EXPECT_FALSE(seen->isloginBefore);
  EXPECT_TRUE(seen->isloginAfter);
  // The games page is asked for in a task of its own, queued after the
  // observers' notifications.
  EXPECT_EQ(events, (std::vector<std::string>{"log Login Success", "result", "observer p-9 page 5"}));
  EXPECT_EQ(logger->lines, (std::vector<Post>{{"debug", kLogInTag, 81, "Login Success"}}));
  const auto requests = backend().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, apiPath("/list_games?page=1&per_page=50"));
}

// Credentials are stored only when the answer has a player with an id; otherwise the old ones
// stay. A player is published whenever the answer has a player object, with or without an id.
// Every shape still counts as success, logs one line and triggers a games refresh.
TEST_F(PlayerUseCaseTest, LogInAnswerShapesDecideWhatIsStoredAndPublished) {
  struct Case {
    const char* name;
    const char* body;
    Stored store;
    std::optional<std::string> playerID;
    std::optional<std::string> playerEmail;
  };
  const std::vector<Case> cases = {
      {"answer e-mail differs from the typed one",
       R"({"result":{"token":"t1","player":{"id":"u1","email":"answer@tavren.example"}}})",
       {{"email", "answer@tavren.example"}, {"password", "typed-pw"}, {"token", "t1"}, {"userId", "u1"}},
       "u1",
       "answer@tavren.example"},
      {"token without player", R"({"result":{"token":"t2"}})", kOldCredentials, std::nullopt, std::nullopt},
      {"player without id", R"({"result":{"token":"t3","player":{"email":"noid@tavren.example"}}})", kOldCredentials,
       std::nullopt, "noid@tavren.example"},
      {"empty result object", R"({"result":{}})", kOldCredentials, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    makeUseCases(true);
    writeStore(kOldCredentials);
    backend().reply("POST", apiPath("/login"), answer(200, c.body));
    const std::size_t gamesBefore = requestsTo("GET", apiPath("/list_games"));
    int calls = 0;
    player->logIn("typed@tavren.example", "typed-pw", [&](const Inner& inner) {
      ++calls;
      EXPECT_EQ(callInner(inner), std::nullopt);
    });
    // Pumping until the refresh request appears ensures the whole success path has run before the
    // checks.
    ASSERT_TRUE(pumpUntil([&] { return requestsTo("GET", apiPath("/list_games")) == gamesBefore + 1; }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(readStore(), c.store);
    const auto published = player->userInformation()->value();
    // A player with neither id nor e-mail is expected to be absent from the observable.
    EXPECT_EQ(published.has_value(), c.playerID.has_value() || c.playerEmail.has_value());
    if (published) {
      EXPECT_EQ(published->identifier(), c.playerID);
      EXPECT_EQ(published->email(), c.playerEmail);
    }
    EXPECT_TRUE(player->islogin()->value());
    EXPECT_EQ(logger->lines, (std::vector<Post>{{"debug", kLogInTag, 81, "Login Success"}}));
  }
}

// Each call of the inner closure sets islogin true and notifies observers, even when the value is
// already true. With no calls it stays false, yet the player is still published.
TEST_F(PlayerUseCaseTest, IsloginIsSetEachTimeTheHostCallsTheInnerClosure) {
  for (int innerCalls : {0, 1, 2}) {
    SCOPED_TRACE(innerCalls);
    makeUseCases(false);
    UseCaseAccess::dependencies(*player).setLogInService(
        std::make_shared<FakeLogInService>(logInSuccess(R"({"token":"t","player":{"id":"i"}})"), false));
    const auto owner = std::make_shared<int>(0);
    std::vector<bool> heard;
    player->islogin()->observe(owner, [&](const bool& v) { heard.push_back(v); });
    drainMainQueue();
    heard.clear();

    bool answered = false;
    player->logIn("e", "p", [&](const Inner& inner) {
      answered = true;
      for (int i = 0; i < innerCalls; ++i) inner();
    });
    // The fake answers from a task, so the queue must be pumped until the callback has run.
    ASSERT_TRUE(pumpUntil([&] { return answered; }));
    drainMainQueue();
    EXPECT_EQ(player->islogin()->value(), innerCalls > 0);
    EXPECT_EQ(heard, std::vector<bool>(static_cast<std::size_t>(innerCalls), true));
    EXPECT_TRUE(player->userInformation()->value().has_value()) << "published whether or not the closure is called";
  }
}

// A null result callback is accepted. After both observables are set to null, the getters supply
// fresh ones with the start values. The answer delivered later is published on the current user
// observable.
TEST_F(PlayerUseCaseTest, AnAnswerAfterANullObservableGoesToANewOneWithTheStartValue) {
  makeUseCases(false);
  UseCaseAccess::dependencies(*player).setLogInService(
      std::make_shared<FakeLogInService>(logInSuccess(R"({"token":"t","player":{"id":"i"}})"), false));
  player->logIn("e", "p", nullptr);
  player->setUserInformation(nullptr);
  player->setIslogin(nullptr);
  ASSERT_NE(player->userInformation(), nullptr);
  EXPECT_FALSE(player->userInformation()->value().has_value());
  EXPECT_FALSE(player->islogin()->value());
  player->setUserInformation(nullptr);

  drainMainQueue();
  const auto published = player->userInformation()->value();
  ASSERT_TRUE(published.has_value());
  EXPECT_EQ(published->identifier(), "i");
}

// Each kept closure, called after the answer was handled and the log cleared, repeats its own
// outcome. A log-in success sets islogin without a new line, and a failing log-in throws. A
// verification success writes its info line at call time without touching islogin, and a failing
// verification throws without logging.
TEST_F(PlayerUseCaseTest, AKeptInnerClosureGivesTheSameOutcomeAfterResultReturned) {
  using Start = std::function<void(PlayerUseCase&, ResultCallback)>;
  struct Case {
    const char* name;
    std::shared_ptr<LogInServiceDataSource> logIn;
    std::optional<EmailServiceDataSource::EmailResult> verification;
    Start start;
    // What the kept closure does when called later:
    std::optional<PlayerUseCaseError> thrown;
    bool loggedIn;
    std::vector<Post> lines;
  };
  const Start logIn = [](PlayerUseCase& p, ResultCallback r) { p.logIn("e", "p", std::move(r)); };
  const Start verify = [](PlayerUseCase& p, ResultCallback r) { p.verifyEmail(std::move(r)); };
  const std::vector<Case> cases = {
      {"log-in",
       std::make_shared<FakeLogInService>(logInSuccess(R"({"token":"t","player":{"id":"i"}})"), false),
       std::nullopt,
       logIn,
       std::nullopt,
       true,
       {}},
      {"log-in failing",
       std::make_shared<FakeLogInService>(
           LogInServiceDataSource::LogInResult::failure(LogInServiceError::serverError("500")), false),
       std::nullopt,
       logIn,
       PlayerUseCaseError::internalError,
       false,
       {}},
      {"verification",
       nullptr,
       EmailServiceDataSource::EmailResult::success({}),
       verify,
       std::nullopt,
       false,
       {{"info", kVerifyTag, 199, "Verify email success"}}},
      {"verification failing",
       nullptr,
       EmailServiceDataSource::EmailResult::failure(DataError::serverError()),
       verify,
       PlayerUseCaseError::internalError,
       false,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    makeUseCases(false);
    auto& deps = UseCaseAccess::dependencies(*player);
    // Cases with a null log-in service keep the default one, which the verification cases never
    // use.
    if (c.logIn) deps.setLogInService(c.logIn);
    auto email = std::make_shared<FakeEmailService>();
    email->immediate = c.verification;
    deps.setEmailService(email);

    Inner kept;
    c.start(*player, [&](const Inner& inner) { kept = inner; });
    drainMainQueue();
    ASSERT_TRUE(kept);
    // Keeping the closure without calling it must leave islogin false.
    ASSERT_FALSE(player->islogin()->value());
    logger->lines.clear();

    EXPECT_EQ(callInner(kept), c.thrown);
    EXPECT_EQ(player->islogin()->value(), c.loggedIn);
    EXPECT_EQ(logger->lines, c.lines);
  }
}

// A failed log-in logs one error line at 87 when the answer arrives. Each call of the inner
// closure throws internalError, and the store, the published player, islogin and the games page
// all stay as they were. A 401 is logged as serverError("500") and a 400 keeps its own code. A 200
// whose result cannot be decoded is logged with "200".
TEST_F(PlayerUseCaseTest, LogInFailureLogsAndThrowsOnEveryCallChangingNothing) {
  struct Case {
    const char* name;
    std::optional<ScriptedReply> reply;  // none: the request cannot be built
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"server fault without result", answer(500, R"({"error":"boom"})"), R"(serverError("500"))"},
      {"refused password", answer(401, R"({"message":"wrong password"})"), R"(serverError("500"))"},
      {"bad request", answer(400, "{}"), R"(serverError("400"))"},
      {"undecodable result", answer(200, R"({"result":{"token":5}})"), R"(serverError("200"))"},
      {"no reply", noReply(), R"(createURLError("Error"))"},
      {"request cannot be built", std::nullopt, R"(createURLError("Error creating URL"))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    makeUseCases(true);
    writeStore(kOldCredentials);
    if (c.reply) {
      backend().reply("POST", apiPath("/login"), *c.reply);
    } else {
      // With no reply to script, an immediate fake models a request that cannot be built.
      UseCaseAccess::dependencies(*player).setLogInService(std::make_shared<FakeLogInService>(
          LogInServiceDataSource::LogInResult::failure(LogInServiceError::createURLError("Error creating URL")), true));
    }
    // Set so the test can show that failure keeps the earlier published player.
    player->userInformation()->setValue(Player(nlohmann::json{{"id", "before"}}));
    UseCaseAccess::setPageNumber(*game, 5);
    drainMainQueue();

    int calls = 0;
    std::vector<std::optional<PlayerUseCaseError>> thrown;
    player->logIn("e@tavren.example", "pw", [&](const Inner& inner) {
      ++calls;
      thrown.push_back(callInner(inner));
      thrown.push_back(callInner(inner));
    });
    // Read before pumping: only a request that cannot be built is answered before logIn returns.
    const bool answeredBeforeReturn = calls == 1;
    ASSERT_TRUE(pumpUntil([&] { return calls == 1; }));
    drainMainQueue();

    EXPECT_EQ(answeredBeforeReturn, !c.reply.has_value());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(thrown, (std::vector<std::optional<PlayerUseCaseError>>(2, PlayerUseCaseError::internalError)));
    EXPECT_EQ(logger->lines, (std::vector<Post>{{"error", kLogInTag, 87, c.logged}}));
    EXPECT_EQ(readStore(), kOldCredentials);
    EXPECT_EQ(player->userInformation()->value()->identifier(), "before");
    EXPECT_FALSE(player->islogin()->value());
    EXPECT_EQ(UseCaseAccess::pageNumber(*game), 5) << "no games page after a failed log-in";
  }
}

// An exception thrown by the host's callback still leaves the player published and the games
// refresh requested.
TEST_F(PlayerUseCaseTest, AHostCallbackThatThrowsDoesNotStopTheGamesRefresh) {
  backend().reply("POST", apiPath("/login"), answer(200, R"({"result":{"token":"t","player":{"id":"i"}}})"));
  bool answered = false;
  player->logIn("e", "p", [&](const Inner&) {
    answered = true;
    throw std::runtime_error("host failure");
  });
  ASSERT_TRUE(pumpUntil([&] { return answered; }));
  EXPECT_TRUE(pumpUntil([&] { return requestsTo("GET", apiPath("/list_games")) == 1; }));
  EXPECT_EQ(player->userInformation()->value()->identifier(), "i");
}

// --- sign-up --------------------------------------------------------------

TEST_F(PlayerUseCaseTest, SignUpSuccessGoesOnWithALogInThatAnswersOnce) {
  struct Case {
    const char* name;
    std::optional<std::string> password;
    std::string sentPassword;
  };
  const std::vector<Case> cases = {
      {"with password", "new-pw", "new-pw"},
      {"without password", std::nullopt, ""},
  };
  // These replies are set once and serve both cases.
  backend().reply("POST", apiPath("/players"), answer(201, R"({"id":"n1"})"));
  backend().reply("POST", apiPath("/login"),
                  answer(200, R"({"result":{"token":"tk","player":{"id":"n1","email":"new@tavren.example"}}})"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    makeUseCases(true);
    const std::size_t before = backend().requests().size();
    int calls = 0;
    std::optional<PlayerUseCaseError> thrown;
    player->signUp(SignUpEntity({.email = "new@tavren.example", .password = c.password}), [&](const Inner& inner) {
      ++calls;
      thrown = callInner(inner);
    });
    ASSERT_TRUE(pumpUntil([&] { return backend().requests().size() == before + 3; }));
    drainMainQueue();

    EXPECT_EQ(calls, 1);
    EXPECT_EQ(thrown, std::nullopt);
    EXPECT_TRUE(player->islogin()->value());
    const auto requests = backend().requests();
    EXPECT_EQ(requests[before].target, apiPath("/players"));
    ASSERT_EQ(requests[before + 1].target, apiPath("/login"));
    EXPECT_EQ(nlohmann::json::parse(requests[before + 1].body),
              (nlohmann::json{{"email", "new@tavren.example"}, {"password", c.sentPassword}}));
    EXPECT_EQ(requests[before + 2].method, "GET");
    EXPECT_EQ(logger->lines, (std::vector<Post>{{"debug", kSignUpTag, 101, "Sign Up Success"},
                                                {"debug", kLogInTag, 81, "Login Success"}}));
  }
}

// Only 201 counts as success: a 200 fails, and a 409 is logged as serverError("500"). Every
// failure logs at 106, throws internalError, leaves the store unchanged and sends no log-in. A
// missing entity is answered before signUp returns, and no sign-up request is sent.
TEST_F(PlayerUseCaseTest, SignUpFailureLeavesTheStoreAsItWas) {
  struct Case {
    const char* name;
    std::optional<ScriptedReply> reply;  // none: no entity
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"status 400", answer(400, R"({"error":"taken"})"), R"(serverError("400"))"},
      {"status 200 is not created", answer(200, "{}"), R"(serverError("200"))"},
      {"status 409", answer(409, "{}"), R"(serverError("500"))"},
      {"no reply", noReply(), R"(createURLError("Error"))"},
      {"no entity", std::nullopt, R"(createURLError("Error creating URL"))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    makeUseCases(true);
    writeStore(kOldCredentials);
    if (c.reply) backend().reply("POST", apiPath("/players"), *c.reply);
    const std::size_t playersBefore = requestsTo("POST", apiPath("/players"));
    std::optional<SignUpEntity> entity;
    if (c.reply) entity = SignUpEntity({.email = "new@tavren.example", .password = "new-pw"});

    int calls = 0;
    std::optional<PlayerUseCaseError> thrown;
    player->signUp(entity, [&](const Inner& inner) {
      ++calls;
      thrown = callInner(inner);
    });
    const bool answeredBeforeReturn = calls == 1;
    ASSERT_TRUE(pumpUntil([&] { return calls == 1; }));
    drainMainQueue();

    EXPECT_EQ(answeredBeforeReturn, !c.reply.has_value());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(thrown, PlayerUseCaseError::internalError);
    EXPECT_EQ(readStore(), kOldCredentials);
    EXPECT_EQ(logger->lines, (std::vector<Post>{{"error", kSignUpTag, 106, c.logged}}));
    EXPECT_EQ(requestsTo("POST", apiPath("/players")) > playersBefore, c.reply.has_value());
    EXPECT_EQ(requestsTo("POST", apiPath("/login")), 0u) << "no log-in follows a failed sign-up";
  }
}

// --- log-out and stored credentials ---------------------------------------

TEST_F(PlayerUseCaseTest, LogOutReplacesThePublishedStateAndRemovesTheCredentials) {
  writeStore(kOldCredentials);
  player->userInformation()->setValue(Player(nlohmann::json{{"id", "p"}}));
  const auto oldUser = player->userInformation();
  const auto oldGames = game->gameList();
  UseCaseAccess::setPageNumber(*game, 4);
  player->islogin()->setValue(true);
  const auto owner = std::make_shared<int>(0);
  int oldUserHeard = 0;
  int oldGamesHeard = 0;
  std::vector<bool> isloginHeard;
  oldUser->observe(owner, [&](const std::optional<Player>&) { ++oldUserHeard; });
  oldGames->observe(owner, [&](const GameListValue&) { ++oldGamesHeard; });
  player->islogin()->observe(owner, [&](const bool& v) { isloginHeard.push_back(v); });
  // Initial notifications are delivered and reset so that only log-out's effects are counted.
  drainMainQueue();
  oldUserHeard = oldGamesHeard = 0;
  isloginHeard.clear();

  player->logOut();
  drainMainQueue();

  EXPECT_NE(player->userInformation(), oldUser);
  EXPECT_EQ(player->userInformation()->value(), std::nullopt);
  EXPECT_EQ(oldUser->value()->identifier(), "p") << "the old object is left as it was";
  EXPECT_NE(game->gameList(), oldGames);
  const GameListValue games = game->gameList()->value();
  EXPECT_TRUE(games.isSuccess() && !games.value().has_value());
  EXPECT_EQ(UseCaseAccess::pageNumber(*game), 4);
  EXPECT_EQ(oldUserHeard, 0);
  EXPECT_EQ(oldGamesHeard, 0);
  EXPECT_EQ(isloginHeard, std::vector<bool>{false});
  EXPECT_EQ(
      readStore(),
      (Stored{{"email", std::nullopt}, {"password", std::nullopt}, {"token", std::nullopt}, {"userId", std::nullopt}}));
  EXPECT_EQ(player->getToken(), "");
  EXPECT_EQ(player->getPassword(), "");
  EXPECT_EQ(player->getEmail(), PreferenceData::fallbackEmail());
  EXPECT_TRUE(logger->lines.empty());
}

// The getters read the store on each call. Missing entries give empty strings and the fallback
// e-mail.
TEST_F(PlayerUseCaseTest, GettersReadTheStoreAtEachCall) {
  struct Case {
    const char* name;
    Stored store;
    std::string token, password, email;
  };
  const std::vector<Case> cases = {
      {"all stored", kOldCredentials, "old-token", "old-pw", "old@tavren.example"},
      {"none stored",
       {{"email", std::nullopt}, {"password", std::nullopt}, {"token", std::nullopt}, {"userId", std::nullopt}},
       "",
       "",
       PreferenceData::fallbackEmail()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeStore(c.store);
    EXPECT_EQ(player->getToken(), c.token);
    EXPECT_EQ(player->getPassword(), c.password);
    EXPECT_EQ(player->getEmail(), c.email);
  }
}

// --- e-mail verification --------------------------------------------------

TEST_F(PlayerUseCaseTest, VerifyEmailSendsTheAddressAndAnswersByStatus) {
  struct Case {
    const char* name;
    std::optional<std::string> storedEmail;
    ScriptedReply reply;
    std::optional<PlayerUseCaseError> thrown;
  };
  const std::vector<Case> cases = {
      {"stored address, 200", "stored@tavren.example", answer(200, "not json"), std::nullopt},
      {"fallback address, 200", std::nullopt, answer(200, ""), std::nullopt},
      {"status 500", "stored@tavren.example", answer(500, "{}"), PlayerUseCaseError::internalError},
      {"no reply", "stored@tavren.example", noReply(), PlayerUseCaseError::internalError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    makeUseCases(true);
    // Only the e-mail entry is touched, and an absent value removes it.
    writeStore({{"email", c.storedEmail}});
    backend().reply("POST", apiPath("/request-verification"), c.reply);
    const std::size_t before = backend().requests().size();

    int calls = 0;
    // A sentinel that fails the later check if the callback never records the count.
    std::size_t linesBeforeInner = 99;
    std::vector<std::optional<PlayerUseCaseError>> thrown;
    player->verifyEmail([&](const Inner& inner) {
      ++calls;
      linesBeforeInner = logger->lines.size();
      thrown.push_back(callInner(inner));
      thrown.push_back(callInner(inner));
    });
    ASSERT_TRUE(pumpUntil([&] { return calls == 1; }));
    drainMainQueue();

    // A connection closed on arrival may be tried again by the client, and
    // its body is not read.
    const auto requests = backend().requests();
    ASSERT_GT(requests.size(), before);
    EXPECT_EQ(requests[before].target, apiPath("/request-verification"));
    if (!c.reply.closeOnArrival) {
      EXPECT_EQ(requests.size(), before + 1);
      EXPECT_EQ(nlohmann::json::parse(requests[before].body),
                (nlohmann::json{{"email", c.storedEmail.value_or(PreferenceData::fallbackEmail())}}));
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(linesBeforeInner, 0u);
    EXPECT_EQ(thrown, (std::vector<std::optional<PlayerUseCaseError>>(2, c.thrown)));
    const std::vector<Post> infoTwice(2, Post{"info", kVerifyTag, 199, "Verify email success"});
    EXPECT_EQ(logger->lines, c.thrown ? std::vector<Post>{} : infoTwice);
  }
}

// A result function called after the use case is destroyed reaches no host callback, whether it
// reports success or failure. The weak pointer shows that the pending verification holds no strong
// reference.
TEST_F(PlayerUseCaseTest, VerifyEmailNeverAnswersOnceTheUseCaseIsGone) {
  auto email = std::make_shared<FakeEmailService>();
  UseCaseAccess::dependencies(*player).setEmailService(email);
  bool called = false;
  player->verifyEmail([&](const Inner&) { called = true; });
  ASSERT_EQ(email->pending.size(), 1u);

  const std::weak_ptr<PlayerUseCase> watch = player;
  player.reset();
  ASSERT_TRUE(watch.expired()) << "a verification in flight must not keep the use case alive";
  email->pending[0](EmailServiceDataSource::EmailResult::success({}));
  email->pending[0](EmailServiceDataSource::EmailResult::failure(DataError::serverError()));
  EXPECT_FALSE(called);
}

// A verification answered synchronously with a failure reaches the host before verifyEmail returns
// and logs nothing.
TEST_F(PlayerUseCaseTest, VerifyEmailThatCannotBeBuiltAnswersBeforeReturning) {
  auto email = std::make_shared<FakeEmailService>();
  email->immediate = EmailServiceDataSource::EmailResult::failure(DataError::createURLError("Error creating URL"));
  UseCaseAccess::dependencies(*player).setEmailService(email);
  std::optional<PlayerUseCaseError> thrown;
  int calls = 0;
  player->verifyEmail([&](const Inner& inner) {
    ++calls;
    thrown = callInner(inner);
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(thrown, PlayerUseCaseError::internalError);
  EXPECT_TRUE(logger->lines.empty());
}

// --- the lines as written -------------------------------------------------

std::string captureStdout(const std::function<void()>& body) {
  ::testing::internal::CaptureStdout();
  body();
  // The log facility and stdout are flushed before the capture ends, so buffered lines are
  // included.
  platform::logFacility().flush();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// The use case writes through a logger it creates when it first logs. Getting the token and
// logging out write nothing, so no logger exists before the first line. Log-in success,
// synchronous log-in and sign-up failures, and a verification whose inner closure is called then
// produce four lines in that order.
TEST_F(PlayerUseCaseTest, WritesTheExactLinesThroughItsOwnLogger) {
  makeUseCases(false);
  UseCaseAccess::setLog(*player, nullptr);
  auto email = std::make_shared<FakeEmailService>();
  UseCaseAccess::dependencies(*player).setEmailService(email);
  auto& deps = UseCaseAccess::dependencies(*player);
  player->getToken();
  player->logOut();
  EXPECT_FALSE(UseCaseAccess::hasLog(*player)) << "no logger before the first line";

  const std::string out = captureStdout([&] {
    deps.setLogInService(std::make_shared<FakeLogInService>(logInSuccess(R"({"token":"t"})"), false));
    bool answered = false;
    player->logIn("e", "p", [&](const Inner&) { answered = true; });
    // The success answer comes from a task, so it is pumped before the failing services run.
    pumpUntil([&] { return answered; });
    deps.setLogInService(std::make_shared<FakeLogInService>(
        LogInServiceDataSource::LogInResult::failure(LogInServiceError::createURLError("Error creating URL")), true));
    player->logIn("e", "p", [](const Inner&) {});
    player->signUp(std::nullopt, [](const Inner&) {});
    player->verifyEmail([](const Inner& inner) { inner(); });
    // Delivering the stored result runs the host callback, which calls inner and writes the info
    // line.
    email->pending.at(0)(EmailServiceDataSource::EmailResult::success({}));
    drainMainQueue();
  });

  const std::vector<std::string> expected = {
      "DEBUG - PlayerUseCase.logIn(email:password:result:) - Line: 81 - Login Success",
      R"(ERROR - PlayerUseCase.logIn(email:password:result:) - Line: 87 - createURLError("Error creating URL"))",
      R"(ERROR - PlayerUseCase.signUp(userEntity:result:) - Line: 106 - createURLError("Error creating URL"))",
      "INFO - PlayerUseCase.verifyEmail(result:) - Line: 199 - Verify email success",
  };
  std::vector<std::string> got;
  // Each line must start with a valid HH:MM:SS time and a space. The rest is captured for
  // comparison, so the time itself is not compared.
  const std::regex line(R"(^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] (.*)$)");
  std::size_t start = 0;
  while (start < out.size()) {
    const auto end = out.find('\n', start);
    const std::string text = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::smatch m;
    EXPECT_TRUE(std::regex_match(text, m, line)) << text;
    // A line that fails to match is kept whole, which makes the list comparison show it.
    got.push_back(m.size() > 2 ? m[2].str() : text);
    // Output ending in a newline stops at start == size without adding an empty line.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  EXPECT_EQ(got, expected) << out;
  EXPECT_TRUE(UseCaseAccess::hasLog(*player));
}

}  // namespace
}  // namespace tavren
