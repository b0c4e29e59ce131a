// Each service's response handler fed an arbitrary reply: a status code that
// may be absent, a body that may be absent, and for the sign-up a transport
// failure. Whatever arrives, the caller's result runs exactly once, in a later
// main-queue task, and a success or failure agrees with the status.
//
// Input: operation byte, flag byte, eight status bytes, then the body.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "FuzzInput.hpp"
#include "FuzzSupport.hpp"
#include "core/APIEnvironment.hpp"
#include "entities/EntityAccess.hpp"
#include "network/NetworkProvider.hpp"
#include "services/EmailService.hpp"
#include "services/GameService.hpp"
#include "services/LogInService.hpp"
#include "services/ResponseStatus.hpp"
#include "services/SignUpService.hpp"
#include "services/UtilsService.hpp"
#include "support/TestNetwork.hpp"
#include "tavren/entities/SignUpEntity.hpp"
#include "tavren/platform/MainQueue.hpp"

namespace tavren::fuzz {
namespace {

// Bits of the flag byte, tested one by one. kRawStatus changes anything only when kHasStatus is
// also set, and a transport failure is scripted alongside whatever status and body were chosen.
enum Flag : std::uint8_t {
  kHasStatus = 1,
  kHasBody = 2,
  kTransportFailure = 4,
  kRawStatus = 8,
};

// Codes worth hitting often; raw 64-bit values cover the rest.
constexpr std::int64_t kCodes[] = {200, 201, 202, 204, 299, 301, 400, 401, 403, 404, 409, 500, 503, -1001, 0, -1};

// An absent status stands for a reply with no status code at all, which the services must treat
// differently from any number. An absent body is likewise distinct from an empty one.
struct Reply {
  std::optional<std::int64_t> status;
  std::optional<Bytes> body;
  bool transportFailure = false;
};

// The tests' network layer, answering every request with the scripted reply
// from a main-queue task, as the real one does.
std::shared_ptr<test::TestNetwork> networkAnswering(const Reply& reply) {
  // The body bytes are copied one for one into a string. A transport failure is scripted as an
  // error text, and it is absent when the flag is clear.
  auto network = std::make_shared<test::TestNetwork>();
  network->everyReply = test::Reply{
      reply.status,
      reply.body ? std::optional<std::string>(std::in_place, reply.body->begin(), reply.body->end()) : std::nullopt,
      reply.transportFailure ? std::optional<std::string>("connection reset") : std::nullopt};
  return network;
}

// 200 and 201 are the only statuses under which the log-in, games-page, currency and balance
// checks accept a success.
bool isPayloadClass(std::int64_t status) { return status == 200 || status == 201; }

// A failure of one of the four service error types, checked against the status.
template <class Error>
void checkServiceFailure(const Error& error, const std::optional<std::int64_t>& status) {
  // With no status, every one of these error types must report createURLError with the text
  // "Error". With a status, it must report serverError, whose text is the decimal form of
  // code(classify(status)).
  if (!status) {
    check(error.kind() == Error::Case::createURLError && error.text() == "Error",
          "no status must give createURLError(\"Error\")");
    return;
  }
  check(error.kind() == Error::Case::serverError, "a failure with a status must be serverError");
  check(error.text() == std::to_string(code(classify(*status))), "serverError must carry the status class");
}

// Runs `start(deliver)` and checks that `deliver` is called exactly once, not
// before start returns, and that exactly one request was sent.
template <class ResultT, class Start, class Judge>
void runOnce(test::TestNetwork& network, Start start, Judge judge) {
  // `returned` is set only after start returns, so a result delivered synchronously inside start
  // fails the check. The request count is checked before the queue is drained, so the service must
  // send its request during start itself. drainMainQueue then runs the scripted reply and the
  // delivery, and judge sees the stored result.
  int calls = 0;
  bool returned = false;
  std::optional<ResultT> outcome;
  start([&](const ResultT& result) {
    ++calls;
    check(returned, "a result arrived before the call returned");
    outcome.emplace(result);
  });
  returned = true;
  check(network.requests.size() == 1, "the service did not send exactly one request");
  drainMainQueue();
  check(calls == 1, "the result was not delivered exactly once");
  judge(*outcome);
}

// operation % 7 picks the service call. For example, 9 gives 2, the e-mail verification, and 6 or
// 13 fall to the balance default.
void run(std::uint8_t operation, const Reply& reply) {
  auto network = networkAnswering(reply);
  const auto& status = reply.status;
  switch (operation % 7) {
    case 0: {
      auto service = std::make_shared<LogInService>();
      service->dependencies().setNetwork(network);
      using R = LogInService::LogInResult;
      runOnce<R>(
          *network, [&](auto deliver) { service->logIn("player@example.com", "secret", deliver); },
          [&](const R& r) {
            if (r.isSuccess()) {
              check(status && isPayloadClass(*status), "log-in succeeded with a status outside 200/201");
            } else {
              checkServiceFailure(r.error(), status);
            }
          });
      break;
    }
    case 1: {
      auto service = std::make_shared<SignUpService>();
      service->dependencies().setNetwork(network);
      using R = SignUpService::SignUpResult;
      const SignUpEntity entity({.email = "new@example.com", .password = "secret"});
      runOnce<R>(
          *network, [&](auto deliver) { service->signUp(entity, deliver); },
          [&](const R& r) {
            if (r.isSuccess()) {
              // Sign-up is stricter than the others. Only exactly 201 with no transport failure
              // may succeed, and the success value must equal the reply's body as received.
              check(status == 201 && !reply.transportFailure, "sign-up succeeded without a completed 201");
              check(r.value() == reply.body, "sign-up success does not carry the body as received");
            } else {
              checkServiceFailure(r.error(), status);
            }
          });
      break;
    }
    case 2: {
      auto service = std::make_shared<EmailService>();
      service->dependencies().setNetwork(network);
      using R = EmailService::EmailResult;
      runOnce<R>(
          *network,
          [&](auto deliver) {
            service->verifyEmail(nlohmann::json{{"email", "player@example.com"}}, deliver);
          },
          [&](const R& r) {
            // E-mail verification uses DataError instead of the shared check: success needs
            // exactly 200, no status must give mapError, and any failing status gives serverError
            // without checking its text.
            if (r.isSuccess()) {
              check(status == 200, "verification succeeded without a 200");
            } else if (!status) {
              check(r.error().kind() == DataError::Case::mapError, "no status must give mapError");
            } else {
              check(r.error().kind() == DataError::Case::serverError, "a failing status must give serverError");
            }
          });
      break;
    }
    case 3: {
      auto service = std::make_shared<GameService>();
      service->dependencies().setNetwork(network);
      using R = GameService::GameListResult;
      runOnce<R>(
          *network, [&](auto deliver) { service->getGameList(1, deliver); },
          [&](const R& r) {
            if (r.isSuccess()) {
              check(status && isPayloadClass(*status), "games page succeeded with a status outside 200/201");
            } else {
              checkServiceFailure(r.error(), status);
            }
          });
      break;
    }
    case 4: {
      auto service = std::make_shared<GameService>();
      service->dependencies().setNetwork(network);
      using R = GameService::LaunchGameResult;
      // Fixed launch values. The input varies only the reply, never the request.
      const LaunchGameEntity entity =
          EntityAccess::makeLaunchGame(false, 7, "g1", 3, "slug", "en", "EUR", "lobby.example", 1);
      runOnce<R>(
          *network, [&](auto deliver) { service->launchGame(entity, deliver); },
          [&](const R& r) {
            if (r.isSuccess()) {
              // Launching accepts only 200, not 201.
              check(status == 200, "launch succeeded without a 200");
            } else {
              checkServiceFailure(r.error(), status);
            }
          });
      break;
    }
    case 5: {
      auto service = std::make_shared<UtilsService>();
      service->dependencies().setNetwork(network);
      using R = UtilsService::CurrencyListResult;
      runOnce<R>(
          *network, [&](auto deliver) { service->getCurrencyList(deliver); },
          [&](const R& r) {
            if (r.isSuccess()) {
              check(status && isPayloadClass(*status), "currency list succeeded with a status outside 200/201");
            } else {
              checkServiceFailure(r.error(), status);
            }
          });
      break;
    }
    // Remainder 6: the balance request.
    default: {
      auto service = std::make_shared<UtilsService>();
      service->dependencies().setNetwork(network);
      using R = UtilsService::BalanceResult;
      runOnce<R>(
          *network, [&](auto deliver) { service->getBalance(deliver); },
          [&](const R& r) {
            if (r.isSuccess()) {
              check(status && isPayloadClass(*status), "balance succeeded with a status outside 200/201");
            } else {
              checkServiceFailure(r.error(), status);
            }
          });
      break;
    }
  }
}

}  // namespace
}  // namespace tavren::fuzz

// Runs once before any input. The memory store and the DEV environment stay set for every run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tavren::fuzz::useMemoryStore();
  tavren::sharedAPIEnvironment().setApiEnvironment(tavren::Environment::DEV);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavren::fuzz;
  FuzzInput input(data, size);
  // Layout: byte 0 is the operation, byte 1 the flags, bytes 2 to 9 the raw status, and everything
  // after is the body.
  const std::uint8_t operation = input.byte();
  const std::uint8_t flags = input.byte();
  const std::int64_t rawStatus = input.i64();
  Reply reply;
  if ((flags & kHasStatus) != 0) {
    // Without kRawStatus, the eight bytes only pick one of the 16 listed codes. For example, 17 %
    // 16 = 1 gives 201, and -1 cast to unsigned is 2^64-1, whose remainder 15 gives -1.
    reply.status = (flags & kRawStatus) != 0
                       ? rawStatus
                       : kCodes[static_cast<std::uint64_t>(rawStatus) % (sizeof(kCodes) / sizeof(kCodes[0]))];
  }
  reply.transportFailure = (flags & kTransportFailure) != 0;
  // The rest is always consumed. It becomes the body only when kHasBody is set, so a clear flag
  // gives an absent body, never an empty one.
  tavren::Bytes body = input.rest();
  if ((flags & kHasBody) != 0) reply.body = std::move(body);
  run(operation, reply);
  return 0;
}
