// Each service's delivered result (and kept state) for the backend's possible
// replies, sent through the real network layer to the loopback backend.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ServiceTestSupport.hpp"
#include "entities/EntityAccess.hpp"
#include "manager/PreferenceData.hpp"
#include "services/EmailService.hpp"
#include "services/GameService.hpp"
#include "services/LogInService.hpp"
#include "services/SignUpService.hpp"
#include "services/UtilsService.hpp"
#include "support/LoopbackBackend.hpp"
#include "support/MainQueuePump.hpp"
#include "tavren/entities/SignUpEntity.hpp"

namespace tavren {
namespace {

// One scripted backend reply and the text the delivered result must print as.
struct Row {
  std::optional<int> status;  // none: the backend closes the connection without answering
  std::string body;
  std::string delivered;
};

std::string describe(const Row& row) {
  return (row.status ? std::to_string(*row.status) : std::string("no reply")) + " " + row.body;
}

// With a status, the backend answers with it and the body. Without one, it closes the connection
// as the request arrives, which the services deliver as an error.
test::ScriptedReply scripted(const Row& row) {
  test::ScriptedReply reply;
  if (row.status) {
    reply.status = *row.status;
    reply.body = row.body;
  } else {
    reply.closeOnArrival = true;
  }
  return reply;
}

// Sets only the body and leaves the status at ScriptedReply's default, which the priming calls
// below require to succeed.
test::ScriptedReply okReply(std::string body) {
  test::ScriptedReply reply;
  reply.body = std::move(body);
  return reply;
}

/// Runs one operation to its result and gives that result as text.
template <class R>
std::string deliveredText(const std::function<void(std::function<void(const R&)>)>& start) {
  // The callback counts every delivery and keeps the last result.
  std::optional<R> delivered;
  int calls = 0;
  start([&](const R& result) {
    delivered = result;
    ++calls;
  });
  // Pumps until the first delivery, then drains the rest of the queue, so a second delivery would
  // be counted and fail the check for exactly one.
  EXPECT_TRUE(test::pumpUntil([&] { return calls > 0; }));
  test::drainMainQueue();
  EXPECT_EQ(calls, 1);
  // The placeholder makes a missing delivery fail the caller's comparison with a readable text.
  return delivered ? test::resultText(*delivered) : "<nothing delivered>";
}

// Replies that leave no usable payload, whatever the service, and the class they fall in.
const char* const kNoResult = R"({"message":"nope"})";

class ServiceReplyTest : public test::LoopbackBackendTest {
 protected:
  // Endpoints are scripted and checked under the test base path.
  std::string path(const std::string& endpoint) const { return test::basePath() + endpoint; }

  // Target of the newest request the backend logged, or an empty text when none arrived.
  std::string lastTarget() const {
    const auto requests = backend_->requests();
    return requests.empty() ? std::string() : requests.back().target;
  }
};

// Only a 200 or 201 whose "result" object decodes succeeds; a 200 or 201 with anything else fails
// with its own code. 400 keeps "400", and every other status, 401 included, fails as "500". No
// reply gives createURLError("Error").
TEST_F(ServiceReplyTest, LogInSucceedsOnlyWithADecodableResultAndClassTwoHundredOrTwoHundredOne) {
  const std::string good = R"({"result":{"token":"t1","player":{"id":"p7"}}})";
  const std::string decoded = R"(ok {"player":{"id":"p7"},"token":"t1"})";
  // A token with a leading or trailing blank, a CR LF or a control character fails like a body
  // that does not decode, while an inner space passes. "Bearer " is 7 characters, so a
  // 7993-character token makes an 8000-character header value and passes, while 7994 makes 8001
  // and fails.
  const Row rows[] = {
      {200, good, decoded},
      {201, good, decoded},
      {400, good, R"(error serverError("400"))"},
      {500, good, R"(error serverError("500"))"},
      {401, good, R"(error serverError("500"))"},
      {403, good, R"(error serverError("500"))"},
      {404, good, R"(error serverError("500"))"},
      {503, good, R"(error serverError("500"))"},
      {302, good, R"(error serverError("500"))"},
      {204, "", R"(error serverError("500"))"},
      {200, R"({"result":{}})", "ok {}"},
      // A token that could not go out in the Authorization field fails as an answer that does not decode.
      {200, R"({"result":{"token":"tok-bad ","player":{"id":"p7"}}})", R"(error serverError("200"))"},
      {200, R"({"result":{"token":"tok\r\nbad","player":{"id":"p7"}}})", R"(error serverError("200"))"},
      {201, R"({"result":{"token":"\ttok","player":{"id":"p7"}}})", R"(error serverError("201"))"},
      {200, R"({"result":{"token":"tok\u0001bad"}})", R"(error serverError("200"))"},
      {200, R"({"result":{"token":"tok 1"}})", R"(ok {"token":"tok 1"})"},
      // Longer than "Bearer <token>" may be in one header line.
      {200, R"({"result":{"token":")" + std::string(7993, 't') + R"("}})",
       R"(ok {"token":")" + std::string(7993, 't') + R"("})"},
      {200, R"({"result":{"token":")" + std::string(7994, 't') + R"("}})", R"(error serverError("200"))"},
      {201, R"({"result":{"token":")" + std::string(16384, 't') + R"("}})", R"(error serverError("201"))"},
      {200, kNoResult, R"(error serverError("200"))"},
      {201, kNoResult, R"(error serverError("201"))"},
      {400, kNoResult, R"(error serverError("400"))"},
      {401, kNoResult, R"(error serverError("500"))"},
      {200, R"({"result":[{"token":"t1"}]})", R"(error serverError("200"))"},
      {200, R"({"result":null})", R"(error serverError("200"))"},
      {200, R"({"result":"t1"})", R"(error serverError("200"))"},
      {200, R"({"result":{"token":5}})", R"(error serverError("200"))"},
      {200, "{}", R"(error serverError("200"))"},
      {200, "<html>busy</html>", R"(error serverError("200"))"},
      {200, "", R"(error serverError("200"))"},
      {std::nullopt, good, R"(error createURLError("Error"))"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(describe(row));
    // The shared log-in service serves every row; the backend's scripted reply for /login is set
    // again before each call.
    backend().reply("POST", path("/login"), scripted(row));
    EXPECT_EQ(deliveredText<LogInServiceDataSource::LogInResult>(
                  [](auto result) { sharedLogInService()->logIn("ann@example.com", "pw", result); }),
              row.delivered);
    // The request goes to /login whatever the reply.
    EXPECT_EQ(lastTarget(), path("/login"));
  }
}

// Only 201 succeeds, even with an empty body. The store then holds the new email and password with
// an empty token and user id, and it holds them already when the result arrives. Any other reply
// leaves all four old values.
TEST_F(ServiceReplyTest, SignUpSucceedsOnlyWithCreatedAndStoresCredentialsOnlyThen) {
  struct SignUpRow {
    Row row;
    bool stored;
  };
  const SignUpRow rows[] = {
      {{201, R"({"id":"n1"})", R"(ok {"id":"n1"})"}, true},
      {{201, "", "ok "}, true},
      {{200, R"({"id":"n1"})", R"(error serverError("200"))"}, false},
      {{400, R"({"error":"taken"})", R"(error serverError("400"))"}, false},
      {{409, R"({"error":"taken"})", R"(error serverError("500"))"}, false},
      {{401, "{}", R"(error serverError("500"))"}, false},
      {{403, "{}", R"(error serverError("500"))"}, false},
      {{500, "{}", R"(error serverError("500"))"}, false},
      {{204, "", R"(error serverError("500"))"}, false},
      {{std::nullopt, "", R"(error createURLError("Error"))"}, false},
  };
  const SignUpEntity entity({.email = "new@example.com", .password = "new-pw"});
  for (const auto& [row, stored] : rows) {
    SCOPED_TRACE(describe(row));
    // Old credentials are saved again for each row, so each row shows whether its own reply
    // changed them.
    PreferenceData store;
    store.saveCredentials("old@example.com", "old-pw", "old-token", "42");
    backend().reply("POST", path("/players"), scripted(row));

    auto service = std::make_shared<SignUpService>();
    std::string emailSeenByResult;
    EXPECT_EQ(deliveredText<SignUpServiceDataSource::SignUpResult>([&](auto result) {
                // Reads the store at delivery time, before passing the result on, to check that
                // the write happens first.
                service->signUp(entity, [&, result](const auto& r) {
                  emailSeenByResult = store.getEmail();
                  result(r);
                });
              }),
              row.delivered);

    // The two trailing spaces are the empty token and user id after a successful sign-up.
    const std::string expected = stored ? "new@example.com new-pw  " : "old@example.com old-pw old-token 42";
    EXPECT_EQ(store.getEmail() + " " + store.getPassword() + " " + store.getToken() + " " + store.getUserId(),
              expected);
    EXPECT_EQ(emailSeenByResult, stored ? "new@example.com" : "old@example.com");
  }
}

// Only status 200 succeeds, whatever the body, even one that is not JSON or carries an error.
// Failures carry no code text, and a closed connection gives mapError instead of createURLError.
TEST_F(ServiceReplyTest, EmailVerificationSucceedsOnlyWithExactlyTwoHundred) {
  const Row rows[] = {
      {200, "", "ok done"},
      {200, "not json", "ok done"},
      {200, R"({"error":"unknown address"})", "ok done"},
      {201, "{}", "error serverError"},
      {204, "", "error serverError"},
      {400, "{}", "error serverError"},
      {401, "{}", "error serverError"},
      {500, "{}", "error serverError"},
      {std::nullopt, "", "error mapError"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(describe(row));
    backend().reply("POST", path("/request-verification"), scripted(row));
    EXPECT_EQ(deliveredText<EmailServiceDataSource::EmailResult>([](auto result) {
                sharedEmailService()->verifyEmail({{"email", "ann@example.com"}}, result);
              }),
              row.delivered);
  }
}

// Rows of the three list answers: a "result" array is read element by
// element, and only the classes 200 and 201 may succeed.
TEST_F(ServiceReplyTest, GameListDecodesEachElementAndKeepsTheLastPage) {
  // Each row starts from a service primed with this one-game list, so a failed row shows whether
  // the list survived.
  const std::string kept = R"([{"id":90}])";
  // Elements that do not decode are skipped: an id given as text, a number, a string, null, true
  // and a nested array all drop out, while an object with only a slug stays. A result that is not
  // an array fails with the status's code.
  const Row rows[] = {
      {200, R"({"result":[]})", "ok []"},
      {200, R"({"result":[{"id":1},{"id":"2"},{"id":3}]})", R"(ok [{"id":1},{"id":3}])"},
      {200, R"({"result":[5,{"slug":"s"}]})", R"(ok [{"slug":"s"}])"},
      {200, R"({"result":["text",{"id":4},null,true,[{"id":6}]]})", R"(ok [{"id":4}])"},
      {201, R"({"result":[{"id":1,"name":"Fortune"}]})", R"(ok [{"id":1,"name":"Fortune"}])"},
      {500, R"({"result":[{"id":1}]})", R"(error serverError("500"))"},
      {404, R"({"result":[{"id":1}]})", R"(error serverError("500"))"},
      {400, R"({"result":[{"id":1}]})", R"(error serverError("400"))"},
      {404, kNoResult, R"(error serverError("500"))"},
      {400, "{}", R"(error serverError("400"))"},
      {200, "{}", R"(error serverError("200"))"},
      {200, R"({"result":{"id":1}})", R"(error serverError("200"))"},
      {200, R"({"result":null})", R"(error serverError("200"))"},
      {200, R"({"result":"games"})", R"(error serverError("200"))"},
      {201, "<html>maintenance</html>", R"(error serverError("201"))"},
      {std::nullopt, R"({"result":[]})", R"(error createURLError("Error"))"},
  };
  // Each row asks for the next page, 1 for the first row, while the priming call always asks for
  // page 1.
  std::int64_t page = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(describe(row));
    auto service = std::make_shared<GameService>();
    backend().reply("GET", path("/list_games"), okReply(R"({"result":[{"id":90}]})"));
    ASSERT_EQ(
        deliveredText<GameServiceDataSource::GameListResult>([&](auto result) { service->getGameList(1, result); }),
        "ok " + kept);

    ++page;
    backend().reply("GET", path("/list_games"), scripted(row));
    EXPECT_EQ(
        deliveredText<GameServiceDataSource::GameListResult>([&](auto result) { service->getGameList(page, result); }),
        row.delivered);
    const bool success = row.delivered.starts_with("ok ");
    // On success the stored list becomes the delivered payload, the text after "ok "; on failure
    // it stays the primed one.
    EXPECT_EQ(test::recordText(service->gameList()), success ? row.delivered.substr(3) : kept);
    if (row.status) {
      // For the third row, for example, the target is the base path plus
      // /list_games?page=3&per_page=50.
      EXPECT_EQ(lastTarget(), path("/list_games?page=" + std::to_string(page) + "&per_page=50"));
    }
  }
}

// Unlike the lists and log-in, 201 fails here with its own code. A user_id given as text, or a
// result that is an array, fails with "200".
TEST_F(ServiceReplyTest, LaunchSucceedsOnlyWithClassTwoHundred) {
  const std::string good = R"({"result":{"play_for_fun":"https://play.example/g1","user_id":5}})";
  const std::string decoded = R"(ok {"play_for_fun":"https://play.example/g1","user_id":5})";
  const Row rows[] = {
      {200, good, decoded},
      {201, good, R"(error serverError("201"))"},
      {400, good, R"(error serverError("400"))"},
      {500, good, R"(error serverError("500"))"},
      {200, R"({"result":{}})", "ok {}"},
      {200, R"({"result":{"user_id":"5"}})", R"(error serverError("200"))"},
      {200, R"({"result":[]})", R"(error serverError("200"))"},
      {200, "{}", R"(error serverError("200"))"},
      {404, kNoResult, R"(error serverError("500"))"},
      {std::nullopt, good, R"(error createURLError("Error"))"},
  };
  const LaunchGameEntity entity =
      EntityAccess::makeLaunchGame(false, 5, "g1", 7, "slot-studio", "en", "EUR", "lobby.example", 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(describe(row));
    auto service = std::make_shared<GameService>();
    backend().reply("POST", path("/launch_game"), scripted(row));
    EXPECT_EQ(deliveredText<GameServiceDataSource::LaunchGameResult>(
                  [&](auto result) { service->launchGame(entity, result); }),
              row.delivered);
  }
  // The first request logged carries the entity's game id in its JSON body.
  const auto requests = backend().requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(nlohmann::json::parse(requests.front().body).value("game_id", ""), "g1");
}

// As with the game list, undecodable elements drop out; in the second row the currency that has
// numeric_code drops. The primed EUR list survives every failure.
TEST_F(ServiceReplyTest, CurrencyListDecodesEachElementAndKeepsTheLastList) {
  const std::string kept = R"([{"alphabetic_code":"EUR"}])";
  const Row rows[] = {
      {200, R"({"result":[]})", "ok []"},
      {200, R"({"result":[{"alphabetic_code":"USD"},{"alphabetic_code":"GBP","numeric_code":826},{"id":"c3"}]})",
       R"(ok [{"alphabetic_code":"USD"},{"id":"c3"}])"},
      {200, R"({"result":[5,{"alphabetic_code":"USD"}]})", R"(ok [{"alphabetic_code":"USD"}])"},
      {201, R"({"result":[{"id":"c1"}]})", R"(ok [{"id":"c1"}])"},
      {500, R"({"result":[{"id":"c1"}]})", R"(error serverError("500"))"},
      {404, kNoResult, R"(error serverError("500"))"},
      {400, "{}", R"(error serverError("400"))"},
      {201, R"({"result":{}})", R"(error serverError("201"))"},
      {200, R"({"result":null})", R"(error serverError("200"))"},
      {502, "Bad Gateway", R"(error serverError("500"))"},
      {std::nullopt, "", R"(error createURLError("Error"))"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(describe(row));
    auto service = std::make_shared<UtilsService>();
    backend().reply("GET", path("/currencies"), okReply(R"({"result":[{"alphabetic_code":"EUR"}]})"));
    ASSERT_EQ(deliveredText<UtilsServiceDataSource::CurrencyListResult>(
                  [&](auto result) { service->getCurrencyList(result); }),
              "ok " + kept);

    backend().reply("GET", path("/currencies"), scripted(row));
    EXPECT_EQ(deliveredText<UtilsServiceDataSource::CurrencyListResult>(
                  [&](auto result) { service->getCurrencyList(result); }),
              row.delivered);
    const bool success = row.delivered.starts_with("ok ");
    EXPECT_EQ(test::recordText(service->currencyList()), success ? row.delivered.substr(3) : kept);
  }
}

// The balance is the first element of the "result" array that decodes, and later ones are ignored.
// An amount given as text makes an element undecodable, and a reply with no decodable element
// fails with the status's code. Amounts print as floating point, so 2 prints as 2.0.
TEST_F(ServiceReplyTest, BalanceIsTheFirstDecodableRecordAndIsKept) {
  const std::string kept = R"({"amount":1.0})";
  const Row rows[] = {
      {200, R"({"result":[{"amount":2,"id":"a"},{"amount":3}]})", R"(ok {"amount":2.0,"id":"a"})"},
      {200, R"({"result":["text",{"amount":7}]})", R"(ok {"amount":7.0})"},
      {201, R"({"result":[{"amount":"x"},{"amount":8}]})", R"(ok {"amount":8.0})"},
      {200, R"({"result":[]})", R"(error serverError("200"))"},
      {200, R"({"result":[{"amount":"7"}]})", R"(error serverError("200"))"},
      {201, R"({"result":[1,"two",null]})", R"(error serverError("201"))"},
      {500, R"({"result":[{"amount":2}]})", R"(error serverError("500"))"},
      {400, "{}", R"(error serverError("400"))"},
      {200, R"({"result":null})", R"(error serverError("200"))"},
      {200, R"({"result":{"amount":2}})", R"(error serverError("200"))"},
      {std::nullopt, "", R"(error createURLError("Error"))"},
  };
  // The stored user id 42 becomes the last path segment of the balance request.
  PreferenceData().saveCredentials(std::nullopt, std::nullopt, "token", "42");
  for (const Row& row : rows) {
    SCOPED_TRACE(describe(row));
    auto service = std::make_shared<UtilsService>();
    // Primes the record with amount 1, the kept value each failure must leave.
    backend().reply("GET", path("/balances/player/42"), okReply(R"({"result":[{"amount":1}]})"));
    ASSERT_EQ(deliveredText<UtilsServiceDataSource::BalanceResult>([&](auto result) { service->getBalance(result); }),
              "ok " + kept);

    backend().reply("GET", path("/balances/player/42"), scripted(row));
    EXPECT_EQ(deliveredText<UtilsServiceDataSource::BalanceResult>([&](auto result) { service->getBalance(result); }),
              row.delivered);
    const bool success = row.delivered.starts_with("ok ");
    EXPECT_EQ(test::recordText(service->balance()), success ? row.delivered.substr(3) : kept);
    if (row.status) {
      EXPECT_EQ(lastTarget(), path("/balances/player/42"));
    }
  }
}

}  // namespace
}  // namespace tavren
