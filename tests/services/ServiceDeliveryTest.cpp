// When and how often results are delivered, and what a request that cannot
// be built answers; the network layer is a fake the test answers itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ServiceTestSupport.hpp"
#include "entities/EntityAccess.hpp"
#include "manager/PreferenceData.hpp"
#include "manager/PreferenceDataSource.hpp"
#include "services/EmailService.hpp"
#include "services/GameService.hpp"
#include "services/LogInService.hpp"
#include "services/SignUpService.hpp"
#include "services/UtilsService.hpp"
#include "support/MainQueuePump.hpp"
#include "support/TestNetwork.hpp"
#include "tavren/platform/MainQueue.hpp"

namespace tavren {
namespace {

using platform::MainQueue;

/// Starts one operation of a new service on `network`; every delivery appends
/// the result text to `delivered`. Returns the service.
using Start = std::function<std::shared_ptr<void>(const std::shared_ptr<NetworkProvider>& network,
                                                  std::vector<std::string>& delivered)>;

// Makes a fresh service and points its record at the given network, so every request it sends
// lands in the test's fake instead of the shared network layer.
template <class S>
std::shared_ptr<S> serviceOn(const std::shared_ptr<NetworkProvider>& network) {
  auto service = std::make_shared<S>();
  service->dependencies().setNetwork(network);
  return service;
}

// The callback keeps a reference to `delivered`, so that vector must outlive every delivery. Each
// call appends one text, so the vector's size counts the deliveries and a second delivery shows up
// as a second entry.
template <class R>
std::function<void(const R&)> appendTo(std::vector<std::string>& delivered) {
  return [&delivered](const R& result) { delivered.push_back(test::resultText(result)); };
}

/// Credentials of a record's own, apart from the process's store.
class RecordCredentials final : public PreferenceDataSource {
 public:
  // Writes are ignored so the getters below stay fixed. Token "record-token" and user id "77"
  // differ from the "stored-token" and "42" the test saves in the process's store, which lets a
  // request show which of the two it read.
  void saveCredentials(const std::optional<std::string>&, const std::optional<std::string>&,
                       const std::optional<std::string>&, const std::optional<std::string>&) override {}
  void removeCredentials() override {}
  std::string getToken() override { return "record-token"; }
  std::string getPassword() override { return std::string(); }
  std::string getUserId() override { return "77"; }
  std::string getEmail() override { return std::string(); }
};

// Every launch field is fixed except the game id, so a good launch and one with a non-UTF-8 id
// differ in that text alone.
LaunchGameEntity launchEntity(std::string gameID) {
  return EntityAccess::makeLaunchGame(false, 5, std::move(gameID), 7, "slot-studio", "en", "EUR", "lobby.example", 1);
}

// One service operation with the reply that makes it succeed; the timing test runs every entry
// once answered and once without a reply.
struct Operation {
  const char* name;
  Start start;
  std::string goodBody;  // a body that an answer with status 200 (201 for sign-up) turns into a success
  // Only the sign-up entry overrides this, with 201.
  std::int64_t goodStatus = 200;
};

// Each start lambda makes its own service, sends exactly one request and hands the service back as
// shared_ptr<void>, so the caller holds it until the case ends. The good bodies are replies that
// turn into a success: an empty body for email verification, and a "result" array with one record
// for the balance.
std::vector<Operation> operations() {
  return {
      {"logIn",
       [](const auto& network, auto& delivered) {
         auto s = serviceOn<LogInService>(network);
         s->logIn("ann@example.com", "pw", appendTo<LogInServiceDataSource::LogInResult>(delivered));
         return std::shared_ptr<void>(s);
       },
       R"({"result":{"token":"t"}})"},
      {"signUp",
       [](const auto& network, auto& delivered) {
         auto s = serviceOn<SignUpService>(network);
         s->signUp(SignUpEntity({.email = "new@example.com"}),
                   appendTo<SignUpServiceDataSource::SignUpResult>(delivered));
         return std::shared_ptr<void>(s);
       },
       "{}", 201},
      {"verifyEmail",
       [](const auto& network, auto& delivered) {
         auto s = serviceOn<EmailService>(network);
         s->verifyEmail({{"email", "ann@example.com"}}, appendTo<EmailServiceDataSource::EmailResult>(delivered));
         return std::shared_ptr<void>(s);
       },
       ""},
      {"getGameList",
       [](const auto& network, auto& delivered) {
         auto s = serviceOn<GameService>(network);
         s->getGameList(1, appendTo<GameServiceDataSource::GameListResult>(delivered));
         return std::shared_ptr<void>(s);
       },
       R"({"result":[]})"},
      {"launchGame",
       [](const auto& network, auto& delivered) {
         auto s = serviceOn<GameService>(network);
         s->launchGame(launchEntity("g1"), appendTo<GameServiceDataSource::LaunchGameResult>(delivered));
         return std::shared_ptr<void>(s);
       },
       R"({"result":{}})"},
      {"getCurrencyList",
       [](const auto& network, auto& delivered) {
         auto s = serviceOn<UtilsService>(network);
         s->getCurrencyList(appendTo<UtilsServiceDataSource::CurrencyListResult>(delivered));
         return std::shared_ptr<void>(s);
       },
       R"({"result":[]})"},
      {"getBalance",
       [](const auto& network, auto& delivered) {
         auto s = serviceOn<UtilsService>(network);
         s->getBalance(appendTo<UtilsServiceDataSource::BalanceResult>(delivered));
         return std::shared_ptr<void>(s);
       },
       R"({"result":[{"amount":1}]})"},
  };
}

class ServiceDeliveryTest : public ::testing::Test {
 protected:
  // Clears the process's stored credentials and runs whatever is still on the main queue, so no
  // token, user id or delivery left by an earlier test reaches this one.
  void SetUp() override {
    PreferenceData().removeCredentials();
    test::drainMainQueue();
  }
  // Runs the queued deliveries before clearing the store, so nothing a test left behind runs in
  // the next one.
  void TearDown() override {
    test::drainMainQueue();
    PreferenceData().removeCredentials();
  }
};

// Each operation is run twice: once with its good reply and once with no reply at all. In both
// cases the result is delivered neither while the call starts nor inside the task that handles the
// reply. It arrives in one further main-queue task, and exactly once.
TEST_F(ServiceDeliveryTest, ResultArrivesInTheTaskAfterTheOneThatHandledTheReply) {
  auto& queue = MainQueue::main();
  for (const Operation& op : operations()) {
    for (const bool replied : {true, false}) {
      SCOPED_TRACE(std::string(op.name) + (replied ? " answered" : " without reply"));
      // A new fake per case, so `requests` holds only this case's request.
      auto network = std::make_shared<test::TestNetwork>();
      std::vector<std::string> delivered;
      const auto service = op.start(network, delivered);
      // Starting sends one request and posts nothing yet, so the delivery cannot come from the
      // start itself.
      ASSERT_EQ(network->requests.size(), 1u);
      EXPECT_EQ(queue.pendingCount(), 0u);

      // An empty status makes the fake answer without a reply; the operation must then deliver a
      // failure, which the "ok " prefix check below tells apart.
      const std::optional<std::int64_t> status = replied ? std::optional(op.goodStatus) : std::nullopt;
      // The network layer's task handles the reply; the delivery is a task of its own.
      queue.async([&] {
        network->answer(status, op.goodBody);
        // Inside the reply's task nothing has been delivered yet and exactly one task waits: the
        // delivery the reply queued.
        EXPECT_TRUE(delivered.empty());
        EXPECT_EQ(queue.pendingCount(), 1u);
      });
      EXPECT_EQ(queue.runPending(), 2u);  // one pump runs both
      ASSERT_EQ(delivered.size(), 1u);
      EXPECT_EQ(delivered.front().starts_with("ok "), replied) << delivered.front();
      // Nothing more is queued after the delivery, so no late second delivery can follow.
      EXPECT_EQ(test::drainMainQueue(), 0u);
    }
  }
}

// A request whose URL or body cannot be made is answered synchronously. The createURLError result
// is already delivered when the start call returns, no request reaches the network and nothing is
// queued.
TEST_F(ServiceDeliveryTest, ARequestThatCannotBeBuiltIsAnsweredBeforeTheCallReturns) {
  PreferenceData store;
  // User id "a/b" holds a slash, so it cannot stand as one path segment after /balances/player/;
  // the getBalance case depends on this stored value.
  store.saveCredentials("old@example.com", "old-pw", "old-token", "a/b");
  const struct {
    const char* name;
    Start start;
  } cases[] = {
      {"signUp without an entity",
       [](const auto& network, auto& delivered) {
         auto s = serviceOn<SignUpService>(network);
         s->signUp(std::nullopt, appendTo<SignUpServiceDataSource::SignUpResult>(delivered));
         return std::shared_ptr<void>(s);
       }},
      {"getBalance with a user id that is not one path segment",
       [](const auto& network, auto& delivered) {
         auto s = serviceOn<UtilsService>(network);
         s->getBalance(appendTo<UtilsServiceDataSource::BalanceResult>(delivered));
         return std::shared_ptr<void>(s);
       }},
      {"launchGame with a text that is not UTF-8",
       [](const auto& network, auto& delivered) {
         auto s = serviceOn<GameService>(network);
         // The byte 0xff alone is never valid UTF-8, so the launch body cannot be built from this
         // game id.
         s->launchGame(launchEntity("g\xff"), appendTo<GameServiceDataSource::LaunchGameResult>(delivered));
         return std::shared_ptr<void>(s);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto network = std::make_shared<test::TestNetwork>();
    std::vector<std::string> delivered;
    const auto service = c.start(network, delivered);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered.front(), R"(error createURLError("Error creating URL"))");
    EXPECT_TRUE(network->requests.empty());
    EXPECT_EQ(MainQueue::main().pendingCount(), 0u);
  }
  // Failed builds, sign-up without an entity included, leave the stored email, password and token
  // as they were.
  EXPECT_EQ(store.getEmail() + " " + store.getPassword() + " " + store.getToken(), "old@example.com old-pw old-token");
}

// Both the user id in the balance path and the bearer token of each request come from the
// preference data set on the service's record, not from the process's store.
TEST_F(ServiceDeliveryTest, RequestsCarryTheTokenAndUserIdOfTheServicesRecord) {
  PreferenceData().saveCredentials(std::nullopt, std::nullopt, "stored-token", "42");
  auto network = std::make_shared<test::TestNetwork>();
  const auto credentials = std::make_shared<RecordCredentials>();
  auto utils = serviceOn<UtilsService>(network);
  utils->dependencies().setPreferenceData(credentials);
  auto logIn = serviceOn<LogInService>(network);
  logIn->dependencies().setPreferenceData(credentials);
  std::vector<std::string> delivered;
  utils->getBalance(appendTo<UtilsServiceDataSource::BalanceResult>(delivered));
  logIn->logIn("ann@example.com", "pw", appendTo<LogInServiceDataSource::LogInResult>(delivered));
  // Drops the pending completions unanswered, so neither operation delivers and only the sent
  // requests are checked.
  network->forget();

  ASSERT_EQ(network->requests.size(), 2u);
  // 77 is RecordCredentials' user id; the stored "42" would show here if the process's store were
  // read.
  EXPECT_TRUE(network->requests[0].url.ends_with("/balances/player/77")) << network->requests[0].url;
  // The log-in request carries the record's token too, not only the balance request.
  for (const URLRequest& request : network->requests) {
    const auto authorization = std::find_if(request.headers.begin(), request.headers.end(),
                                            [](const auto& header) { return header.first == "Authorization"; });
    ASSERT_NE(authorization, request.headers.end());
    EXPECT_EQ(authorization->second, "Bearer record-token");
  }
  EXPECT_TRUE(delivered.empty());
}

// Status 201 arrives but the transfer then fails. The call delivers serverError with the 201 code,
// and the stored email and token stay the old ones.
TEST_F(ServiceDeliveryTest, SignUpWhoseTransferFailedAfterCreatedFailsAndStoresNothing) {
  PreferenceData store;
  store.saveCredentials("old@example.com", "old-pw", "old-token", "42");
  auto network = std::make_shared<test::TestNetwork>();
  auto service = serviceOn<SignUpService>(network);
  std::vector<std::string> delivered;
  service->signUp(SignUpEntity({.email = "new@example.com", .password = "new-pw"}),
                  appendTo<SignUpServiceDataSource::SignUpResult>(delivered));
  ASSERT_EQ(network->completions.size(), 1u);
  // Status 201, no body and a transport error text, in the order the fake's completion takes them.
  network->completions.front()({201, std::nullopt, "connection reset"});
  network->forget();
  test::drainMainQueue();
  EXPECT_EQ(delivered, std::vector<std::string>{R"(error serverError("201"))"});
  EXPECT_EQ(store.getEmail() + " " + store.getToken(), "old@example.com old-token");
}

// A successful sign-up whose entity has no email keeps the stored email and takes the new
// password. It stores an empty token and user id, as the brackets around the last two show.
TEST_F(ServiceDeliveryTest, SignUpWithoutAnEmailKeepsTheStoredOneAndEmptiesTheToken) {
  PreferenceData store;
  store.saveCredentials("old@example.com", "old-pw", "old-token", "42");
  auto network = std::make_shared<test::TestNetwork>();
  auto service = serviceOn<SignUpService>(network);
  std::vector<std::string> delivered;
  service->signUp(SignUpEntity({.password = "new-pw"}), appendTo<SignUpServiceDataSource::SignUpResult>(delivered));
  network->answer(201, R"({"id":"n1"})");
  test::drainMainQueue();
  EXPECT_EQ(delivered, std::vector<std::string>{R"(ok {"id":"n1"})"});
  EXPECT_EQ(store.getEmail() + " " + store.getPassword() + " [" + store.getToken() + "] [" + store.getUserId() + "]",
            "old@example.com new-pw [] []");
}

// A pending game-list request keeps its GameService alive after the caller drops it, until the
// network layer drops the completion. A pending email verification does not keep its EmailService,
// yet its result still arrives.
TEST_F(ServiceDeliveryTest, PendingRequestsKeepTheirServiceExceptEmailVerification) {
  auto network = std::make_shared<test::TestNetwork>();
  std::vector<std::string> delivered;

  auto games = serviceOn<GameService>(network);
  const std::weak_ptr<GameService> weakGames = games;
  games->getGameList(1, appendTo<GameServiceDataSource::GameListResult>(delivered));
  games.reset();
  // The only other owner left is the completion held by the fake, as its expiry after forget()
  // below shows.
  EXPECT_FALSE(weakGames.expired());

  auto email = serviceOn<EmailService>(network);
  const std::weak_ptr<EmailService> weakEmail = email;
  email->verifyEmail({{"email", "ann@example.com"}}, appendTo<EmailServiceDataSource::EmailResult>(delivered));
  email.reset();
  EXPECT_TRUE(weakEmail.expired());

  ASSERT_EQ(network->completions.size(), 2u);
  // The first completion is the game list's and the second the email verification's, in the order
  // they were sent.
  network->completions[0]({200, test::bytesOf(R"({"result":[{"id":1}]})"), std::nullopt});
  network->completions[1]({503, std::nullopt, std::nullopt});
  test::drainMainQueue();
  EXPECT_EQ(delivered, (std::vector<std::string>{R"(ok [{"id":1}])", "error serverError"}));
  network->forget();  // as the network layer drops a completion once called
  EXPECT_TRUE(weakGames.expired());
}

// A fresh UtilsService's balance has empty texts and a zero amount. A 200 reply whose result array
// is empty fails with the 200 code and leaves that record unchanged.
TEST_F(ServiceDeliveryTest, BalanceStartsAsEmptyTextsAndZeroAndSurvivesAFailure) {
  const std::string start =
      R"({"alphabetic_code":"","amount":0.0,"created_at":"","currency_id":"","id":"","period_month":"",)"
      R"("period_year":"","player_id":"","updated_at":"","wallet_id":""})";
  auto network = std::make_shared<test::TestNetwork>();
  auto service = serviceOn<UtilsService>(network);
  EXPECT_EQ(test::recordText(service->balance()), start);
  std::vector<std::string> delivered;
  service->getBalance(appendTo<UtilsServiceDataSource::BalanceResult>(delivered));
  network->answer(200, R"({"result":[]})");
  test::drainMainQueue();
  EXPECT_EQ(delivered, std::vector<std::string>{R"(error serverError("200"))"});
  EXPECT_EQ(test::recordText(service->balance()), start);
}

}  // namespace
}  // namespace tavren
