/*
 * Tests for the games use case, run against a scripted TestNetwork and a RecordingLogger installed
 * through UseCaseAccess. SetUp empties the main queue, clears the stored "userId" and swaps in the
 * fakes. TearDown checks that every request got a scripted reply and that only the game-list and
 * launch cases were sent. Each test pushes its replies before it triggers a call, then drains the
 * main queue, so that answers and log lines exist before the assertions read them. The tests cover
 * paging of the catalogue, which observable receives an answer, how the launch body is built and
 * how launch answers reach the host's inner closure.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/LoggerManagerProvider.hpp"
#include "network/NetworkProvider.hpp"
#include "support/MainQueuePump.hpp"
#include "support/RecordingLogger.hpp"
#include "support/TestNetwork.hpp"
#include "tavren/platform/MainQueue.hpp"
#include "tavren/platform/SecureStore.hpp"
#include "tavren/usecases/GameUseCase.hpp"
#include "tavren_build/BuildSettings.hpp"
#include "usecases/UseCaseAccess.hpp"

namespace tavren {
namespace {

using nlohmann::json;
// The page counter is set to this value to show that a further page request saturates instead of
// overflowing.
constexpr std::int64_t kMaxPage = std::numeric_limits<std::int64_t>::max();

using test::Reply;
using test::TestNetwork;

using test::LogLine;
using test::RecordingLogger;

/// A "result" array of `count` games whose slugs name the page.
std::string gamesBody(int count, const std::string& page) {
  // Each game gets id i and slug "<page>-<i>". For example, gamesBody(2, "p3") yields slugs p3-0
  // and p3-1, which is what the step table's firstSlug column relies on.
  json games = json::array();
  for (int i = 0; i < count; ++i) games.push_back({{"id", i}, {"slug", page + "-" + std::to_string(i)}});
  return json{{"result", games}}.dump();
}

// Reads the page query parameter from a request URL. A failed match adds a non-fatal failure and
// returns 0, so the page check that follows also fails visibly.
std::int64_t requestedPage(const URLRequest& request) {
  std::smatch m;
  // The parameter must follow '?' or '&' and end at '&' or the end of the URL. That keeps
  // "per_page=50" from matching, and the optional minus sign lets a negative page show up rather
  // than be missed.
  const std::regex pattern(R"([?&]page=(-?[0-9]+)(&|$))");
  if (!std::regex_search(request.url, m, pattern)) {
    ADD_FAILURE() << "no page in " << request.url;
    return 0;
  }
  // The captured digits fit in int64 for every page these tests expect, including kMaxPage.
  return std::stoll(m[1].str());
}

class GameUseCaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Leftover tasks from an earlier test are run before the new use case exists, so they cannot
    // reach it.
    test::drainMainQueue();
    // A stored id from another test would otherwise add "user_id" to launch bodies.
    platform::sharedSecureStore()->remove("userId");
    game = UseCaseAccess::makeGameUseCase();
    // The fake network is installed on the games service the use case holds, so every request goes
    // to the scripted replies.
    UseCaseAccess::dependencies(*game).gameService()->dependencies().setNetwork(network);
    UseCaseAccess::setLog(*game, logger);
  }
  void TearDown() override {
    // Per the message, a non-empty list means a request arrived with no reply pushed for it.
    EXPECT_TRUE(network->completions.empty()) << "a request found no scripted reply";
    EXPECT_TRUE(network->sentOnlyTo({Repository::Case::getGamesList, Repository::Case::launchGame}));
    platform::sharedSecureStore()->remove("userId");
  }

  /// Launches with the given arguments and returns what the inner closure
  /// gave: the URL, or the error it threw.
  struct LaunchOutcome {
    int calls = 0;
    std::optional<std::string> url;
    std::optional<GameUseCaseError> error;
  };
  // Launches and drains the main queue, so an answer posted as a task has already reached the
  // closure when this returns.
  LaunchOutcome launch(std::optional<std::string> gameID = std::nullopt,
                       std::optional<std::int64_t> providerID = std::nullopt,
                       std::optional<std::string> providerSlug = std::nullopt) {
    // The outcome is shared with the closure because the closure may run from a main-queue task
    // rather than inside launchGame.
    auto outcome = std::make_shared<LaunchOutcome>();
    game->launchGame(std::move(gameID), providerID, std::move(providerSlug),
                     [outcome](const std::function<std::optional<std::string>()>& inner) {
                       // Counting the calls lets tests check that the host is answered exactly
                       // once.
                       ++outcome->calls;
                       try {
                         outcome->url = inner();
                       } catch (const GameUseCaseError& e) {
                         outcome->error = e;
                       }
                     });
    test::drainMainQueue();
    return *outcome;
  }

  std::shared_ptr<TestNetwork> network = std::make_shared<TestNetwork>();
  std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
  std::shared_ptr<GameUseCase> game;
};

// Each step pushes one reply, makes one call and checks the page asked for, the page afterwards,
// the single log line and the published list. Tracing the table: page 1 → 2, then an empty page 2
// → 3. A 500 asks for page 3 and leaves it at 3 while the list becomes a failure. A retry of page
// 3 → 4. A first-page call with no reply asks for page 1 and resets the counter to 1 even though
// it fails. Finally page 1 → 2.
TEST_F(GameUseCaseTest, PagesThroughTheCatalogueReplacingTheListAndKeepingThePageOnFailure) {
  enum class Call { first, more };
  struct Step {
    Call call;
    Reply reply;
    std::int64_t askedPage;
    std::int64_t pageAfter;
    // An empty string, unlike absent, means a successful list with zero games whose front is never
    // read.
    std::optional<std::string> firstSlug;  // absent: the list is a failure
    std::size_t games;
    LogLine log;
  };
  const LogLine firstOk{"debug", "GameUseCase.getGameList()", 64, "Get List Game Success"};
  const LogLine moreOk{"debug", "GameUseCase.getMoreGamesList()", 81, "Get More List Game Success"};
  const std::vector<Step> steps = {
      {Call::first, {200, gamesBody(30, "p1")}, 1, 2, "p1-0", 30, firstOk},
      {Call::more, {200, gamesBody(0, "p2")}, 2, 3, "", 0, moreOk},
      {Call::more,
       {500, "{}"},
       3,
       3,
       std::nullopt,
       0,
       {"error", "GameUseCase.getMoreGamesList()", 84, R"(serverError("500"))"}},
      {Call::more, {200, gamesBody(2, "p3")}, 3, 4, "p3-0", 2, moreOk},
      {Call::first,
       {std::nullopt, std::nullopt},
       1,
       1,
       std::nullopt,
       0,
       {"error", "GameUseCase.getGameList()", 67, R"(createURLError("Error"))"}},
      {Call::first, {200, gamesBody(1, "again")}, 1, 2, "again-0", 1, firstOk},
  };

  // Before any call the list is a success holding no games, and paging starts at 1.
  const GameListValue start = game->gameList()->value();
  ASSERT_TRUE(start.isSuccess());
  EXPECT_FALSE(start.value().has_value());
  EXPECT_EQ(UseCaseAccess::pageNumber(*game), 1);

  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const Step& step = steps[i];
    network->replies.push_back(step.reply);
    const std::size_t linesBefore = logger->lines.size();
    if (step.call == Call::first) {
      game->getGameList();
    } else {
      UseCaseAccess::getMoreGamesList(*game);
    }
    test::drainMainQueue();

    // One request per step proves that no call was retried or skipped.
    ASSERT_EQ(network->requests.size(), i + 1);
    EXPECT_EQ(requestedPage(network->requests.back()), step.askedPage);
    EXPECT_EQ(UseCaseAccess::pageNumber(*game), step.pageAfter);
    // Exactly one new line per step, whatever the outcome.
    ASSERT_EQ(logger->lines.size(), linesBefore + 1);
    EXPECT_EQ(logger->lines.back(), step.log);

    const GameListValue value = game->gameList()->value();
    if (step.firstSlug) {
      ASSERT_TRUE(value.isSuccess());
      ASSERT_TRUE(value.value().has_value());
      ASSERT_EQ(value.value()->size(), step.games);
      if (step.games > 0) {
        EXPECT_EQ(value.value()->front().slug(), step.firstSlug);
      }
    } else {
      // Every list failure is published as internalError, whichever network error caused it.
      ASSERT_TRUE(value.isFailure());
      EXPECT_EQ(value.error(), GameUseCaseError::internalError);
    }
  }
}

// A more-games call at the largest page asks for that page and leaves the counter unchanged
// instead of wrapping negative.
TEST_F(GameUseCaseTest, PageNumberStaysAtTheLargestValueInsteadOfWrapping) {
  UseCaseAccess::setPageNumber(*game, kMaxPage);
  network->replies.push_back({200, gamesBody(1, "last")});
  UseCaseAccess::getMoreGamesList(*game);
  test::drainMainQueue();

  ASSERT_EQ(network->requests.size(), 1u);
  EXPECT_EQ(requestedPage(network->requests[0]), kMaxPage);
  EXPECT_EQ(UseCaseAccess::pageNumber(*game), kMaxPage);
  EXPECT_TRUE(game->gameList()->value().isSuccess());
}

// The observable is replaced after the request is sent but before its answer is delivered. The
// three games land on the replacement, and the one held at call time keeps its empty start value.
TEST_F(GameUseCaseTest, AnAnswerGoesToTheObservableHeldWhenItArrives) {
  network->replies.push_back({200, gamesBody(3, "p1")});
  const auto before = game->gameList();
  game->getGameList();
  const auto replacement = Observable<GameListValue>::make(GameListValue::success(std::nullopt));
  game->setGameList(replacement);
  test::drainMainQueue();

  ASSERT_TRUE(replacement->value().isSuccess());
  ASSERT_TRUE(replacement->value().value().has_value());
  EXPECT_EQ(replacement->value().value()->size(), 3u);
  EXPECT_FALSE(before->value().value().has_value());
}

// Setting a null observable makes the getter supply a new one holding the start value. The second
// null set before draining shows that the answer is published on whichever observable is current
// when it arrives.
TEST_F(GameUseCaseTest, AnAnswerAfterANullObservableGoesToANewOneWithTheStartValue) {
  network->replies.push_back({200, gamesBody(2, "p1")});
  game->getGameList();
  game->setGameList(nullptr);
  const auto remade = game->gameList();
  ASSERT_NE(remade, nullptr);
  ASSERT_TRUE(remade->value().isSuccess());
  EXPECT_FALSE(remade->value().value().has_value());
  game->setGameList(nullptr);

  test::drainMainQueue();
  const GameListValue value = game->gameList()->value();
  ASSERT_TRUE(value.isSuccess());
  ASSERT_TRUE(value.value().has_value());
  EXPECT_EQ(value.value()->size(), 2u);
}

// The stored id is sent as an integer only when it is a plain decimal that fits in int64. An
// optional '+' and leading zeros are accepted. Overflow, surrounding spaces, trailing junk, a bare
// or doubled sign, empty text and a missing entry all omit "user_id".
TEST_F(GameUseCaseTest, TheStoredUserIdReachesTheWireOnlyWhenItIsAPlainDecimalInteger) {
  struct Case {
    std::optional<std::string> stored;
    std::optional<std::int64_t> sent;
  };
  const std::vector<Case> cases = {
      {"42", 42},
      {"+42", 42},
      {"-7", -7},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {" 42", std::nullopt},
      {"42 ", std::nullopt},
      {"4x", std::nullopt},
      {"+", std::nullopt},
      {"+-7", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(no entry)"));
    // A case with no stored text removes the entry, so the previous case's id cannot leak into
    // this one.
    if (c.stored) {
      platform::sharedSecureStore()->save("userId", *c.stored);
    } else {
      platform::sharedSecureStore()->remove("userId");
    }
    // Every case needs a reply because the launch request is sent whether or not the id is usable.
    network->replies.push_back({200, R"({"result":{"play_for_fun":"u"}})"});
    launch("g1");
    ASSERT_FALSE(network->requests.empty());
    ASSERT_TRUE(network->requests.back().body.has_value());
    const json body = json::parse(*network->requests.back().body);
    if (c.sent) {
      ASSERT_TRUE(body.contains("user_id")) << body.dump();
      EXPECT_EQ(body["user_id"], json(*c.sent));
    } else {
      EXPECT_FALSE(body.contains("user_id")) << body.dump();
    }
  }
}

// The launch body always carries the five fixed fields. Each argument adds its key only when
// given, so a launch with no arguments sends exactly the fixed fields and no null entries.
TEST_F(GameUseCaseTest, LaunchBodyHoldsTheFixedValuesAndOnlyTheArgumentsGiven) {
  struct Case {
    std::optional<std::string> gameID;
    std::optional<std::int64_t> providerID;
    std::optional<std::string> providerSlug;
    json extra;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt, json::object()},
      {"g1", 7, "northwind", {{"game_id", "g1"}, {"provider_id", 7}, {"provider_slug", "northwind"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.dump());
    network->replies.push_back({200, R"({"result":{}})"});
    launch(c.gameID, c.providerID, c.providerSlug);
    ASSERT_TRUE(network->requests.back().body.has_value());
    json expected = {{"is_demo", true},
                     {"user_language", "en"},
                     {"user_currency", "EUR"},
                     {"lobby_url", settings::kLobbyURL},
                     {"is_mobile", 0}};
    // update merges the case's keys over the fixed object, which yields the complete expected
    // body.
    expected.update(c.extra);
    EXPECT_EQ(json::parse(*network->requests.back().body), expected);
  }
}

// Only a 200 with "play_for_fun" yields a URL. A 200 with only "play_for_real" succeeds with no
// URL. A 201 counts as a server error, and a missing reply counts as a URL error. Both failures
// are logged at 115 and make the closure throw internalError.
TEST_F(GameUseCaseTest, LaunchAnswersReachTheInnerClosure) {
  struct Case {
    Reply reply;
    std::optional<std::string> url;
    bool fails;
    LogLine log;
  };
  const std::string fn = "GameUseCase.launchGame(gameID:providerID:providerSlug:result:)";
  const std::vector<Case> cases = {
      {{200, R"({"result":{"game_id":"g1","play_for_fun":"https://play.example/fun"}})"},
       "https://play.example/fun",
       false,
       {"debug", fn, 112, "Get Game Url Success"}},
      {{200, R"({"result":{"game_id":"g1","play_for_real":"https://play.example/real"}})"},
       std::nullopt,
       false,
       {"debug", fn, 112, "Get Game Url Success"}},
      {{201, R"({"result":{"play_for_fun":"https://play.example/fun"}})"},
       std::nullopt,
       true,
       {"error", fn, 115, R"(serverError("201"))"}},
      {{std::nullopt, std::nullopt}, std::nullopt, true, {"error", fn, 115, R"(createURLError("Error"))"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log.message + " " + c.reply.body.value_or("(no body)"));
    network->replies.push_back(c.reply);
    const std::size_t linesBefore = logger->lines.size();
    const LaunchOutcome outcome = launch("g1");
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.url, c.url);
    if (c.fails) {
      ASSERT_TRUE(outcome.error.has_value());
      EXPECT_EQ(*outcome.error, GameUseCaseError::internalError);
    } else {
      EXPECT_FALSE(outcome.error.has_value());
    }
    ASSERT_EQ(logger->lines.size(), linesBefore + 1);
    EXPECT_EQ(logger->lines.back(), c.log);
  }
}

// The inner closure is copied out and called only after another launch for "g2" has been answered.
// It must still give its own first outcome, which shows that each closure holds its result rather
// than reading shared state.
TEST_F(GameUseCaseTest, AKeptInnerClosureGivesTheSameOutcomeAfterResultReturned) {
  struct Case {
    const char* name;
    std::string gameID;
    std::optional<Reply> reply;  // nothing: the request cannot be built
    std::optional<std::string> url;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"success", "g1", Reply{200, R"({"result":{"play_for_fun":"https://play.example/a-rather-long-url/fun"}})"},
       "https://play.example/a-rather-long-url/fun", false},
      {"server error", "g1", Reply{500, "{}"}, std::nullopt, true},
      {"cannot be built", "\xff\xfe", std::nullopt, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The unbuildable case pushes no reply because it never reaches the network.
    if (c.reply) network->replies.push_back(*c.reply);
    std::function<std::optional<std::string>()> kept;
    game->launchGame(c.gameID, 7, "slug",
                     [&](const std::function<std::optional<std::string>()>& inner) { kept = inner; });
    test::drainMainQueue();
    ASSERT_TRUE(kept);
    // Another answer handled meanwhile reuses whatever the first one left.
    network->replies.push_back({200, R"({"result":{"play_for_fun":"https://other.example/"}})"});
    launch("g2");

    std::optional<std::string> url;
    std::optional<GameUseCaseError> error;
    try {
      url = kept();
    } catch (const GameUseCaseError& e) {
      error = e;
    }
    EXPECT_EQ(url, c.url);
    EXPECT_EQ(error, c.fails ? std::optional<GameUseCaseError>(GameUseCaseError::internalError) : std::nullopt);
  }
}

// No drain happens here: the answer, its log line and the thrown error must all exist before
// launchGame returns, and no request is sent.
TEST_F(GameUseCaseTest, ALaunchThatCannotBeBuiltIsAnsweredBeforeTheCallReturns) {
  // A game id that is not valid UTF-8 cannot become a JSON body.
  int calls = 0;
  std::size_t linesWhenAnswered = 0;
  std::optional<GameUseCaseError> thrown;
  game->launchGame("\xff\xfe", 7, "slug", [&](const std::function<std::optional<std::string>()>& inner) {
    ++calls;
    // A count of 1 at answer time shows that the error was logged before the host was called.
    linesWhenAnswered = logger->lines.size();
    try {
      inner();
    } catch (const GameUseCaseError& e) {
      thrown = e;
    }
  });

  EXPECT_EQ(calls, 1);
  EXPECT_EQ(thrown, std::optional<GameUseCaseError>(GameUseCaseError::internalError));
  EXPECT_TRUE(network->requests.empty());
  EXPECT_EQ(linesWhenAnswered, 1u);
  ASSERT_EQ(logger->lines.size(), 1u);
  EXPECT_EQ(logger->lines[0], (LogLine{"error", "GameUseCase.launchGame(gameID:providerID:providerSlug:result:)", 115,
                                       R"(createURLError("Error creating URL"))"}));
}

}  // namespace
}  // namespace tavren
