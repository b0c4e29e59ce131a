/*
 * Tests UtilsUseCase's currency list and balance requests against a scripted TestNetwork, a
 * RecordingLogger and a main queue pumped by hand. Each request takes a ResultCallback that
 * receives an inner closure; calling that closure returns on success or throws UtilsUseCaseError,
 * and recordInto turns this into a call count and an optional error. For each scripted reply, the
 * tests check the value left in the currencyList or balance observable, the single log line
 * written, and the order in which the host callback and the observers run. A stored userId of
 * "a/b" makes a balance request impossible to build.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/LoggerManagerProvider.hpp"
#include "network/NetworkProvider.hpp"
#include "support/MainQueuePump.hpp"
#include "support/RecordingLogger.hpp"
#include "support/TestNetwork.hpp"
#include "tavren/platform/MainQueue.hpp"
#include "tavren/platform/SecureStore.hpp"
#include "tavren/usecases/UtilsUseCase.hpp"
#include "usecases/UseCaseAccess.hpp"
#include "usecases/UseCaseErrors.hpp"

namespace tavren {
namespace {

using test::Reply;
using test::TestNetwork;

using test::LogLine;
using test::RecordingLogger;

using Currencies = std::optional<std::vector<CurrencyEntity>>;

/// The alphabetic codes of a currency list, to compare lists by content.
std::optional<std::vector<std::string>> codes(const Currencies& list) {
  // No list gives no codes, and an entry without a code shows as "?", so a missing list and an
  // empty list compare differently.
  if (!list) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& c : *list) out.push_back(c.alphabeticCode().value_or("?"));
  return out;
}

class UtilsUseCaseTest : public ::testing::Test {
 protected:
  // Draining first clears work left on the main queue by earlier tests; the network and the
  // recorder are then swapped in before any request runs.
  void SetUp() override {
    test::drainMainQueue();
    platform::sharedSecureStore()->save("userId", "1042");
    utils = UseCaseAccess::makeUtilsUseCase();
    UseCaseAccess::dependencies(*utils).utilsService()->dependencies().setNetwork(network);
    UseCaseAccess::setLog(*utils, logger);
  }
  void TearDown() override {
    // A completion still pending means a request got no scripted reply, and only the currency and
    // balance endpoints may have been reached.
    EXPECT_TRUE(network->completions.empty()) << "a request found no scripted reply";
    EXPECT_TRUE(network->sentOnlyTo({Repository::Case::getCurrencies, Repository::Case::getBalance}));
    // Removed so that the stored id does not carry over into other tests.
    platform::sharedSecureStore()->remove("userId");
  }

  struct Outcome {
    int calls = 0;
    std::optional<UtilsUseCaseError> error;
  };
  // Running the inner closure either returns or throws a UtilsUseCaseError, which is stored; calls
  // counts how often the host was answered. The outcome is held by shared pointer so it outlives
  // the callback.
  static ResultCallback recordInto(const std::shared_ptr<Outcome>& outcome) {
    return [outcome](const std::function<void()>& inner) {
      ++outcome->calls;
      try {
        inner();
      } catch (const UtilsUseCaseError& e) {
        outcome->error = e;
      }
    };
  }

  std::shared_ptr<TestNetwork> network = std::make_shared<TestNetwork>();
  std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
  std::shared_ptr<UtilsUseCase> utils;
};

TEST_F(UtilsUseCaseTest, CurrencyAnswersSetTheListLogAndAnswerTheHost) {
  struct Case {
    Reply reply;
    std::optional<std::vector<std::string>> list;  // the list afterwards
    bool fails;
    LogLine log;
  };
  const std::string fn = "UtilsUseCase.getCurrencyList(result:)";
  const LogLine ok{"debug", fn, 59, "Get Currency Success"};
  const std::optional<std::vector<std::string>> earlier = std::vector<std::string>{"OLD"};
  // Each case starts from a list holding "OLD". A success replaces it, even with an empty list,
  // while a 500 or a reply with neither status nor body leaves it in place and gives
  // internalError.
  const std::vector<Case> cases = {
      {{200, R"({"result":[{"alphabetic_code":"USD"},{"alphabetic_code":"EUR"}]})"},
       std::vector<std::string>{"USD", "EUR"},
       false,
       ok},
      {{200, R"({"result":[]})"}, std::vector<std::string>{}, false, ok},
      {{500, "{}"}, earlier, true, {"error", fn, 62, R"(serverError("500"))"}},
      {{std::nullopt, std::nullopt}, earlier, true, {"error", fn, 62, R"(createURLError("Error"))"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.body.value_or("(no body)"));
    utils->currencyList()->setValue(
        std::vector<CurrencyEntity>{CurrencyEntity(nlohmann::json{{"alphabetic_code", "OLD"}})});
    network->replies.push_back(c.reply);
    // Counting from here checks that each call adds exactly one line, whatever earlier cases
    // wrote.
    const std::size_t linesBefore = logger->lines.size();
    auto outcome = std::make_shared<Outcome>();
    utils->getCurrencyList(recordInto(outcome));
    // Draining lets the scripted reply and the host answer run before the checks.
    test::drainMainQueue();

    EXPECT_EQ(outcome->calls, 1);
    EXPECT_EQ(outcome->error,
              c.fails ? std::optional<UtilsUseCaseError>(UtilsUseCaseError::internalError) : std::nullopt);
    EXPECT_EQ(codes(utils->currencyList()->value()), c.list);
    ASSERT_EQ(logger->lines.size(), linesBefore + 1);
    EXPECT_EQ(logger->lines.back(), c.log);
  }
}

TEST_F(UtilsUseCaseTest, BalanceAnswersSetTheAmountLogAndAnswerTheHost) {
  struct Case {
    Reply reply;
    std::optional<double> amount;  // the balance afterwards
    bool fails;
    LogLine log;
  };
  const std::string fn = "UtilsUseCase.getBalance(result:)";
  const LogLine ok{"debug", fn, 77, "Get Balance Amount Success"};
  constexpr double kEarlier = 5.5;
  // The balance is the first entry's amount, so [100, 7] gives 100. Entries without an amount give
  // no balance but still succeed. An empty result fails with serverError("200"), and the 404 case
  // is expected to log serverError("500"). Every failure leaves the earlier 5.5.
  const std::vector<Case> cases = {
      {{200, R"({"result":[{"amount":100},{"amount":7}]})"}, 100.0, false, ok},
      {{200, R"({"result":[{"alphabetic_code":"EUR"}]})"}, std::nullopt, false, ok},
      {{200, R"({"result":[]})"}, kEarlier, true, {"error", fn, 80, R"(serverError("200"))"}},
      {{404, R"({"message":"missing"})"}, kEarlier, true, {"error", fn, 80, R"(serverError("500"))"}},
      {{std::nullopt, std::nullopt}, kEarlier, true, {"error", fn, 80, R"(createURLError("Error"))"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.body.value_or("(no body)"));
    utils->balance()->setValue(kEarlier);
    network->replies.push_back(c.reply);
    const std::size_t linesBefore = logger->lines.size();
    auto outcome = std::make_shared<Outcome>();
    utils->getBalance(recordInto(outcome));
    test::drainMainQueue();

    EXPECT_EQ(outcome->calls, 1);
    EXPECT_EQ(outcome->error,
              c.fails ? std::optional<UtilsUseCaseError>(UtilsUseCaseError::internalError) : std::nullopt);
    EXPECT_EQ(utils->balance()->value(), c.amount);
    ASSERT_EQ(logger->lines.size(), linesBefore + 1);
    EXPECT_EQ(logger->lines.back(), c.log);
  }
}

TEST_F(UtilsUseCaseTest, TheHostIsAnsweredAfterTheAssignmentAndTheLineButBeforeAnyObserver) {
  std::vector<std::string> events;
  const auto host = std::make_shared<int>(0);
  // The int only serves as the observing host; on the first drain each observer reports its start
  // value, nil, before any request is made.
  utils->currencyList()->observe(host, [&](const Currencies& list) {
    events.push_back(list ? "observer: " + std::to_string(list->size()) : "observer: nil");
  });
  utils->balance()->observe(host, [&](const std::optional<double>& amount) {
    events.push_back(amount ? "observer: " + std::to_string(*amount) : "observer: nil");
  });
  test::drainMainQueue();
  ASSERT_EQ(events, (std::vector<std::string>{"observer: nil", "observer: nil"}));
  events.clear();

  // By the time the host is answered, the value is assigned and the line written.
  network->replies.push_back({200, R"({"result":[{"alphabetic_code":"USD"}]})"});
  network->replies.push_back({200, R"({"result":[{"amount":100}]})"});
  // The host reads the value and the line count after running inner, which shows that both are set
  // by then; the expected order puts each observer after its host answer.
  utils->getCurrencyList([&](const std::function<void()>& inner) {
    inner();
    const auto list = utils->currencyList()->value();
    events.push_back("result: " + (list ? std::to_string(list->size()) : "nil") + " after " +
                     std::to_string(logger->lines.size()) + " line");
  });
  test::drainMainQueue();
  utils->getBalance([&](const std::function<void()>& inner) {
    inner();
    const auto amount = utils->balance()->value();
    events.push_back("result: " + (amount ? std::to_string(*amount) : "nil") + " after " +
                     std::to_string(logger->lines.size()) + " line");
  });
  test::drainMainQueue();
  // Built with to_string so the expected text matches the formatting the events use for a double.
  const std::string hundred = std::to_string(100.0);
  EXPECT_EQ(events, (std::vector<std::string>{"result: 1 after 1 line", "observer: 1",
                                              "result: " + hundred + " after 2 line", "observer: " + hundred}));
}

TEST_F(UtilsUseCaseTest, ABalanceRequestThatCannotBeBuiltIsAnsweredBeforeTheCallReturns) {
  platform::sharedSecureStore()->save("userId", "a/b");
  auto outcome = std::make_shared<Outcome>();
  std::size_t linesWhenAnswered = 0;
  utils->getBalance([&, record = recordInto(outcome)](const std::function<void()>& inner) {
    // Counting lines at answer time shows that the error line is written before the host is
    // answered.
    linesWhenAnswered = logger->lines.size();
    record(inner);
  });

  // Checked right after getBalance returns and without draining: this failure is answered
  // synchronously, and no request reaches the network.
  EXPECT_EQ(outcome->calls, 1);
  ASSERT_TRUE(outcome->error.has_value());
  EXPECT_EQ(*outcome->error, UtilsUseCaseError::internalError);
  EXPECT_TRUE(network->requests.empty());
  ASSERT_EQ(logger->lines.size(), 1u);
  EXPECT_EQ(linesWhenAnswered, 1u);
  EXPECT_EQ(logger->lines[0],
            (LogLine{"error", "UtilsUseCase.getBalance(result:)", 80, R"(createURLError("Error creating URL"))"}));
}

TEST_F(UtilsUseCaseTest, AKeptInnerClosureGivesTheSameOutcomeAfterResultReturned) {
  enum class Call { currencies, balance };
  struct Case {
    const char* name;
    Call call;
    std::optional<Reply> reply;  // nothing: the request cannot be built
    bool fails;
  };
  const std::vector<Case> cases = {
      {"currencies", Call::currencies, Reply{200, R"({"result":[{"alphabetic_code":"USD"}]})"}, false},
      {"currencies failing", Call::currencies, Reply{500, "{}"}, true},
      {"balance", Call::balance, Reply{200, R"({"result":[{"amount":3}]})"}, false},
      {"balance failing", Call::balance, Reply{404, "{}"}, true},
      {"balance that cannot be built", Call::balance, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case without a reply is the unbuildable balance request, set up with the "a/b" id; the
    // other cases restore a valid id.
    platform::sharedSecureStore()->save("userId", c.reply ? "1042" : "a/b");
    if (c.reply) network->replies.push_back(*c.reply);
    std::function<void()> kept;
    // Only stores the inner closure without running it, so its outcome is read later.
    const ResultCallback keep = [&](const std::function<void()>& inner) { kept = inner; };
    if (c.call == Call::currencies) {
      utils->getCurrencyList(keep);
    } else {
      utils->getBalance(keep);
    }
    test::drainMainQueue();
    ASSERT_TRUE(kept);
    // Another answer handled meanwhile reuses whatever the first one left.
    network->replies.push_back({500, R"({"message":"other"})"});
    // A second, failing currency request is fully handled before the kept closure runs.
    utils->getCurrencyList([](const std::function<void()>&) {});
    test::drainMainQueue();

    auto outcome = std::make_shared<Outcome>();
    // Running the kept closure now must still give the first call's own result, success or
    // internalError, despite the later failure.
    recordInto(outcome)(kept);
    EXPECT_EQ(outcome->error,
              c.fails ? std::optional<UtilsUseCaseError>(UtilsUseCaseError::internalError) : std::nullopt);
  }
}

TEST_F(UtilsUseCaseTest, AnAnswerAfterANullObservableGoesToANewOneWithTheStartValue) {
  network->replies.push_back({200, R"({"result":[{"alphabetic_code":"USD"}]})"});
  network->replies.push_back({200, R"({"result":[{"amount":3}]})"});
  // Non-empty start values make the later reset to nullopt visible.
  utils->currencyList()->setValue(std::vector<CurrencyEntity>{});
  utils->balance()->setValue(1.0);
  // Null callbacks are accepted: the requests are still sent, with no host to answer.
  utils->getCurrencyList(nullptr);
  utils->getBalance(nullptr);
  // After a reset to null, the accessor hands out a new observable whose start value is nullopt,
  // as the following checks show.
  utils->setCurrencyList(nullptr);
  utils->setBalance(nullptr);
  ASSERT_NE(utils->currencyList(), nullptr);
  ASSERT_NE(utils->balance(), nullptr);
  EXPECT_EQ(codes(utils->currencyList()->value()), std::nullopt);
  EXPECT_EQ(utils->balance()->value(), std::nullopt);
  // Reset again before the replies are delivered; after draining, the accessors read USD and 3
  // from those replies.
  utils->setCurrencyList(nullptr);
  utils->setBalance(nullptr);

  test::drainMainQueue();
  EXPECT_EQ(codes(utils->currencyList()->value()), (std::vector<std::string>{"USD"}));
  EXPECT_EQ(utils->balance()->value(), 3.0);
}

}  // namespace
}  // namespace tavren
