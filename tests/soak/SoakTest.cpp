// Fault-injection soak: use-case calls through the façade against the
// loopback HTTPS backend, whose answers per endpoint change every round of
// calls, drawn from a seeded mix of good answers, client and server errors,
// bodies that are not JSON, wrong-typed fields, empty bodies, dropped
// connections, answers slower than the test time-out and a 20 MB body (over
// the HTTP client's limit, so it ends as a transport failure).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Environment.hpp"
#include "platform/BundleResources.hpp"
#include "platform/HttpClient.hpp"
#include "platform/HttpHostQueues.hpp"
#include "soak/AddressSanitizer.hpp"
#include "soak/ExitChild.hpp"
#include "support/LoopbackBackend.hpp"
#include "support/MainQueuePump.hpp"
#include "tavren/TavrenSDK.hpp"
#include "usecases/UseCaseErrors.hpp"

extern char** environ;

namespace tavren::test {
namespace {

using namespace std::chrono_literals;

constexpr int kWindow = 50;           // calls sent per round, all in flight together
constexpr int kRoundsPerBackend = 5;  // a fresh backend (and its threads) every few rounds
constexpr int kBaselineCalls = 1000;  // resident memory is compared with its value here
// HttpClient's upper bound for every request: generous, so that a good answer
// does not time out on a small, loaded machine (the first round opens its
// connections with fresh TLS handshakes, under a sanitizer in CI).
constexpr auto kTestTimeout = 8s;
constexpr auto kHugeTimeout = 60s;  // the bound in a round with a 20 MB answer (and no slow one)
constexpr auto kSlowDelay = 12s;    // a slow answer waits this long
constexpr std::size_t kHugeBody = 20u << 20;
#ifdef TAVREN_SOAK_ASAN
constexpr long kResidentMarginBytes = 160L << 20;  // the sanitizer's allocator swings by tens of MiB
#else
constexpr long kResidentMarginBytes = 32L << 20;
#endif

enum Endpoint { kLogIn, kSignUp, kVerifyEmail, kGameList, kLaunchGame, kCurrencies, kBalance, kEndpoints };
enum Kind { kGood, kClientError, kServerError, kNotJson, kWrongType, kEmpty, kDropped, kSlow, kHuge, kKinds };
enum Call { cLogIn, cSignUp, cVerifyEmail, cGetGameList, cMoreGameList, cLaunchGame, cCurrencyList, cBalance, kCalls };

constexpr Endpoint kEndpointOf[kCalls] = {kLogIn,    kSignUp,     kVerifyEmail, kGameList,
                                          kGameList, kLaunchGame, kCurrencies,  kBalance};
constexpr const char* kKindNames[kKinds] = {"good",  "4xx",     "5xx",  "not JSON", "wrong-typed",
                                            "empty", "dropped", "slow", "20 MB"};
constexpr const char* kCallNames[kCalls] = {"logIn",        "signUp",     "verifyEmail",     "getGameList",
                                            "moreGameList", "launchGame", "getCurrencyList", "getBalance"};

struct EndpointScript {
  const char* method;
  const char* path;  // after the base URL's path
  const char* mock;  // good answer, from the library's offline answers
  const char* wrongType;
};

const EndpointScript kScripts[kEndpoints] = {
    {"POST", "/login", "UserInformation", R"({"result":{"token":"t","player":{"email_verified":"yes"}}})"},
    {"POST", "/players", "UserRegistration", R"({"result":{"id":1043}})"},
    {"POST", "/request-verification", nullptr, R"({"result":false})"},
    {"GET", "/list_games", "GameList", R"({"result":[{"id":"2001","is_mobile":"yes"}]})"},
    {"POST", "/launch_game", "LaunchGame", R"({"result":{"play_for_fun":7}})"},
    {"GET", "/currencies", "CurrencyList", R"({"result":[{"id":840,"alphabetic_code":true}]})"},
    {"GET", "/balances/player", "Balance", R"({"result":[{"amount":"1250.75"}]})"},
};

// Whether a complete reply with the endpoint's success status arrives.
bool repliesWithSuccessStatus(Kind kind) {
  return kind == kGood || kind == kNotJson || kind == kWrongType || kind == kEmpty;
}

// What the host must see for one call, from the kinds scripted in its round.
bool expectSuccess(Call call, const std::array<Kind, kEndpoints>& kinds) {
  const Kind kind = kinds[kEndpointOf[call]];
  switch (call) {
    case cLogIn:
    case cLaunchGame:
    case cBalance:
      return kind == kGood;
    case cSignUp:  // the answer is not read; a log-in follows and answers
      return repliesWithSuccessStatus(kind) && expectSuccess(cLogIn, kinds);
    case cVerifyEmail:  // judged by the status alone
      return repliesWithSuccessStatus(kind);
    case cCurrencyList:  // elements that do not decode are skipped
      return kind == kGood || kind == kWrongType;
    case cGetGameList:
    case cMoreGameList:
    case kCalls:
      break;
  }
  return false;
}

bool hasResult(Call call) { return call != cGetGameList && call != cMoreGameList; }

bool isUtilsCall(Call call) { return call == cCurrencyList || call == cBalance; }

long residentBytes() {
  long pages = 0;
  long resident = 0;
  if (FILE* file = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(file);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

std::string basePath() {
  const std::string& base = Environment(Environment::PROD).rawValue();
  return base.substr(base.find('/', base.find("://") + 3));
}

std::string goodBody(Endpoint endpoint) {
  if (kScripts[endpoint].mock == nullptr) return R"({"result":"sent"})";
  const auto bytes = platform::loadResource("MockData", kScripts[endpoint].mock, "json");
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

struct CallRecord {
  Call call = cLogIn;
  std::array<Kind, kEndpoints> kinds{};
  int answers = 0;
  bool succeeded = false;
  bool wrongError = false;
};

class Soak : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* calls = std::getenv("TAVREN_SOAK_CALLS");
    total_ = calls != nullptr ? std::atoi(calls) : 10000;
    ASSERT_GT(total_, 0);
    for (int e = 0; e < kEndpoints; ++e) good_[e] = goodBody(static_cast<Endpoint>(e));
    for (int e = 0; e < kEndpoints; ++e) ASSERT_FALSE(good_[e].empty()) << kScripts[e].path;
    const auto user = nlohmann::json::parse(good_[kLogIn]);
    userId_ = user["result"]["player"]["id"].get<std::string>();
    huge_ = std::make_shared<std::string>(kHugeBody, 'x');
  }

  void TearDown() override {
    backend_.reset();
    pumpUntil([] { return platform::HttpClient::shared().inFlight() == 0; }, 30s);
    drainMainQueue();
    platform::HttpClient::setTestOptions({});
  }

  void startBackend() {
    backend_.reset();
    backend_ = std::make_unique<LoopbackBackend>();
    useTimeout(kTestTimeout);
  }

  // Aims the client at the backend, with `timeout` as every request's bound.
  void useTimeout(std::chrono::milliseconds timeout) {
    auto options = backend_->clientOptions();
    options.maxTimeout = timeout;
    platform::HttpClient::setTestOptions(options);
  }

  ScriptedReply replyFor(Endpoint endpoint, Kind kind) {
    ScriptedReply reply;
    reply.status = endpoint == kSignUp ? 201 : 200;
    reply.body = good_[endpoint];
    switch (kind) {
      case kGood:
        break;
      case kClientError:
        reply.status = std::array{400, 401, 403, 404, 409, 422}[random_() % 6];
        reply.body = R"({"message":"rejected"})";
        break;
      case kServerError:
        reply.status = std::array{500, 502, 503, 504}[random_() % 4];
        reply.body = R"({"message":"unavailable"})";
        break;
      case kNotJson:
        reply.body = "<html><body>Bad gateway</body></html>";
        reply.contentType = "text/html";
        break;
      case kWrongType:
        reply.body = kScripts[endpoint].wrongType;
        break;
      case kEmpty:
        reply.body.clear();
        break;
      case kDropped:
        (random_() % 2 == 0 ? reply.dropMidReply : reply.closeOnArrival) = true;
        break;
      case kSlow:
        reply.delay = kSlowDelay;
        break;
      case kHuge:
        // The good answer with a 20 MB member that no record reads: refused
        // by its declared length, or, gzip-encoded, once decoded past the limit.
        reply.body = "{\"padding\":\"" + *huge_ + "\"," + good_[endpoint].substr(good_[endpoint].find('{') + 1);
        reply.compressible = random_() % 2 == 0;
        break;
      case kKinds:
        break;
    }
    return reply;
  }

  // Every endpoint's kind for one round: the first rounds give every
  // endpoint the same kind, one kind after the other; later rounds draw each
  // endpoint's kind. Only answers that no other request shares may be 20 MB
  // (and one such call is sent a round); a round with one has no slow answer,
  // since it runs with the long time-out.
  std::array<Kind, kEndpoints> drawKinds(int round) {
    static constexpr int kWeights[kKinds] = {40, 10, 10, 8, 8, 8, 8, 1, 1};
    std::discrete_distribution<int> draw(std::begin(kWeights), std::end(kWeights));
    std::array<Kind, kEndpoints> kinds{};
    for (int e = 0; e < kEndpoints; ++e) {
      auto kind = static_cast<Kind>(round < kKinds ? round : draw(random_));
      if (kind == kHuge && e != kLaunchGame && e != kCurrencies && e != kBalance) kind = kGood;
      kinds[e] = kind;
    }
    if (hasHuge(kinds)) {
      for (Kind& kind : kinds) kind = kind == kSlow ? kGood : kind;
    }
    return kinds;
  }

  static bool hasHuge(const std::array<Kind, kEndpoints>& kinds) {
    return std::find(kinds.begin(), kinds.end(), kHuge) != kinds.end();
  }

  void script(const std::array<Kind, kEndpoints>& kinds) {
    const std::string base = basePath();
    for (int e = 0; e < kEndpoints; ++e) {
      const ScriptedReply reply = replyFor(static_cast<Endpoint>(e), kinds[e]);
      const std::string path = base + kScripts[e].path;
      if (e == kBalance) {
        // The stored user id ends the path: none before a log-in, the player's after.
        backend_->reply(kScripts[e].method, path + "/", reply);
        backend_->reply(kScripts[e].method, path + "/" + userId_, reply);
      } else {
        backend_->reply(kScripts[e].method, path, reply);
      }
    }
  }

  ResultCallback resultFor(std::size_t index) {
    return [this, index](const std::function<void()>& inner) {
      CallRecord& record = records_[index];
      ++record.answers;
      try {
        inner();
        record.succeeded = true;
      } catch (const PlayerUseCaseError& error) {
        record.wrongError = isUtilsCall(record.call) || error.kind() != PlayerUseCaseError::internalError;
      } catch (const UtilsUseCaseError& error) {
        record.wrongError = !isUtilsCall(record.call) || error.kind() != UtilsUseCaseError::internalError;
      } catch (...) {
        record.wrongError = true;
      }
    };
  }

  void send(Call call, const std::array<Kind, kEndpoints>& kinds) {
    const std::size_t index = records_.size();
    records_.push_back({call, kinds});
    Tavren& sdk = Tavren::instance();
    switch (call) {
      case cLogIn:
        sdk.player()->logIn("jane.doe@example.com", "secret", resultFor(index));
        break;
      case cSignUp:
        sdk.player()->signUp(SignUpEntity({.firstName = "John", .email = "john.doe@example.com", .password = "pw"}),
                             resultFor(index));
        break;
      case cVerifyEmail:
        sdk.player()->verifyEmail(resultFor(index));
        break;
      case cGetGameList:
        sdk.arcade()->getGameList();
        break;
      case cMoreGameList:
        sdk.downloadMoreGameList();
        break;
      case cLaunchGame:
        sdk.arcade()->launchGame("northwind_golden_harbor", 3, "northwind-gaming",
                                 [this, index](const std::function<std::optional<std::string>()>& inner) {
                                   CallRecord& record = records_[index];
                                   ++record.answers;
                                   try {
                                     playURLBytes_ += inner().value_or("").size();
                                     record.succeeded = true;
                                   } catch (const GameUseCaseError& error) {
                                     record.wrongError = error.kind() != GameUseCaseError::internalError;
                                   } catch (...) {
                                     record.wrongError = true;
                                   }
                                 });
        break;
      case cCurrencyList:
        sdk.utils()->getCurrencyList(resultFor(index));
        break;
      case cBalance:
        sdk.utils()->getBalance(resultFor(index));
        break;
      case kCalls:
        break;
    }
  }

  // Runs the main queue until every result of the round is in and nothing is
  // left in flight or queued.
  bool settle(std::size_t firstOfRound) {
    return pumpUntil(
        [&] {
          for (std::size_t i = firstOfRound; i < records_.size(); ++i) {
            if (hasResult(records_[i].call) && records_[i].answers == 0) return false;
          }
          return platform::HttpClient::shared().inFlight() == 0 && platform::MainQueue::main().pendingCount() == 0;
        },
        120s);
  }

  static long settledResidentBytes() {
    malloc_trim(0);
    return residentBytes();
  }

  int total_ = 0;
  std::array<std::string, kEndpoints> good_;
  std::shared_ptr<std::string> huge_;
  std::string userId_;
  std::mt19937 random_{20240611};
  std::unique_ptr<LoopbackBackend> backend_;
  std::vector<CallRecord> records_;
  std::size_t playURLBytes_ = 0;
};

struct Counter {
  std::shared_ptr<int> token = std::make_shared<int>(0);
  int notifications = 0;
};

TEST_F(Soak, EveryCallAnswersOnceAndEveryNotificationArrivesWhateverTheBackendSends) {
  // Large blocks (the 20 MB bodies and their copies) are mapped and unmapped
  // one by one instead of growing the allocator's arenas, so that resident
  // memory follows what is in use.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  startBackend();
  std::array<Kind, kEndpoints> allGood{};
  script(allGood);

  // Start-up fetches the currency list; let it finish before counting.
  Tavren& sdk = Tavren::instance();
  sdk.initialize(ApiEnvironment::PROD);
  ASSERT_TRUE(settle(0)) << "start-up did not settle";

  Counter userInformation, islogin, gameList, currencyList, balance;
  const auto count = [](Counter& c) { return [&c](const auto&) { ++c.notifications; }; };
  sdk.player()->userInformation()->observe(userInformation.token, count(userInformation));
  sdk.player()->islogin()->observe(islogin.token, count(islogin));
  sdk.arcade()->gameList()->observe(gameList.token, count(gameList));
  sdk.utils()->currencyList()->observe(currencyList.token, count(currencyList));
  sdk.utils()->balance()->observe(balance.token, count(balance));

  records_.reserve(static_cast<std::size_t>(total_));
  std::uniform_int_distribution<int> drawCall(0, kCalls - 1);
  long baseline = 0;
  int round = 0;
  std::array<std::array<int, kKinds>, kEndpoints> kindCalls{};
  while (static_cast<int>(records_.size()) < total_) {
    if (round > 0 && round % kRoundsPerBackend == 0) startBackend();
    const auto kinds = drawKinds(round);
    script(kinds);
    useTimeout(hasHuge(kinds) ? kHugeTimeout : kTestTimeout);
    const std::size_t first = records_.size();
    bool hugeSent = false;
    while (records_.size() - first < kWindow && static_cast<int>(records_.size()) < total_) {
      const auto call = static_cast<Call>(drawCall(random_));
      if (kinds[kEndpointOf[call]] == kHuge) {
        if (hugeSent) continue;
        hugeSent = true;
      }
      ++kindCalls[kEndpointOf[call]][kinds[kEndpointOf[call]]];
      send(call, kinds);
    }
    ASSERT_TRUE(settle(first)) << "round " << round << " did not settle: " << platform::HttpClient::shared().inFlight()
                               << " requests in flight";
    ++round;
    if (baseline == 0 && static_cast<int>(records_.size()) >= std::min(kBaselineCalls, total_)) {
      backend_.reset();  // measured without the backend's threads, as at the end
      baseline = settledResidentBytes();
      startBackend();
    }
  }
  backend_.reset();
  ASSERT_TRUE(settle(0));
  const long end = settledResidentBytes();

  // Every result exactly once, with the outcome the scripted answer calls for.
  int logInSuccesses = 0, currencySuccesses = 0, balanceSuccesses = 0, gameListCalls = 0;
  int unanswered = 0, repeated = 0, wrongErrors = 0, mismatches = 0;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const CallRecord& r = records_[i];
    if (!hasResult(r.call)) {
      ++gameListCalls;
      continue;
    }
    unanswered += r.answers == 0 ? 1 : 0;
    repeated += r.answers > 1 ? 1 : 0;
    wrongErrors += r.wrongError ? 1 : 0;
    if (r.answers == 1 && r.succeeded != expectSuccess(r.call, r.kinds)) {
      if (++mismatches <= 10) {
        ADD_FAILURE() << "call " << i << " " << kCallNames[r.call] << " with a "
                      << kKindNames[r.kinds[kEndpointOf[r.call]]] << " answer (log-in answer "
                      << kKindNames[r.kinds[kLogIn]] << ") " << (r.succeeded ? "succeeded" : "failed");
      }
    }
    if (r.succeeded && (r.call == cLogIn || r.call == cSignUp)) ++logInSuccesses;
    if (r.succeeded && r.call == cCurrencyList) ++currencySuccesses;
    if (r.succeeded && r.call == cBalance) ++balanceSuccesses;
  }
  EXPECT_EQ(static_cast<int>(records_.size()), total_);
  EXPECT_EQ(unanswered, 0);
  EXPECT_EQ(repeated, 0);
  EXPECT_EQ(wrongErrors, 0) << "a failure threw something other than the use case's internalError";
  EXPECT_EQ(mismatches, 0);

  // Each observer: one call for registering, then one per assignment. A
  // successful log-in sets the player, the inner closure sets the flag, and
  // the games page it asks for sets the list whatever its answer.
  EXPECT_EQ(userInformation.notifications, 1 + logInSuccesses);
  EXPECT_EQ(islogin.notifications, 1 + logInSuccesses);
  EXPECT_EQ(gameList.notifications, 1 + gameListCalls + logInSuccesses);
  EXPECT_EQ(currencyList.notifications, 1 + currencySuccesses);
  EXPECT_EQ(balance.notifications, 1 + balanceSuccesses);

  // Idle at the end.
  EXPECT_EQ(platform::HttpClient::shared().inFlight(), 0u);
  EXPECT_EQ(platform::MainQueue::main().pendingCount(), 0u);

  // No growth beyond the margin once the first calls have warmed everything up.
  EXPECT_LT(end - baseline, kResidentMarginBytes) << "resident memory " << (baseline >> 20) << " MiB after "
                                                  << kBaselineCalls << " calls, " << (end >> 20) << " MiB at the end";

  // The mix reached every endpoint with every kind that endpoint can get.
  for (int e = 0; e < kEndpoints; ++e) {
    for (int k = 0; k < kKinds; ++k) {
      const bool possible = k != kHuge || e == kLaunchGame || e == kCurrencies || e == kBalance;
      if (possible && total_ >= 10000) {
        EXPECT_GT(kindCalls[e][k], 0) << kScripts[e].path << " never got " << kKindNames[k];
      }
    }
  }
  std::printf("soak: %zu calls in %d rounds, %d log-ins, resident %ld MiB after %d calls, %ld MiB at the end\n",
              records_.size(), round, logInSuccesses, baseline >> 20, kBaselineCalls, end >> 20);
}

// A host that exits while requests are still in flight: the process ends
// promptly and cleanly (exit status 0, no sanitizer report, no hang).
TEST_F(Soak, ExitingWithRequestsInFlightReturnsPromptly) {
  startBackend();
  const std::string base = basePath();
  ScriptedReply stalled;
  stalled.delay = 60s;
  stalled.body = R"({"result":{}})";
  for (int e = 0; e < kEndpoints; ++e) {
    const std::string path = base + kScripts[e].path;
    backend_->reply(kScripts[e].method, e == kBalance ? path + "/" : path, stalled);
  }

  int signal[2];
  ASSERT_EQ(pipe(signal), 0);
  fcntl(signal[1], F_SETFD, FD_CLOEXEC);
  const auto options = backend_->clientOptions();
  std::vector<std::string> args{"/proc/self/exe", kExitChildFlag, std::to_string(signal[0]), *options.caFile};
  args.insert(args.end(), options.connectTo.begin(), options.connectTo.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  close(signal[0]);

  // The child's calls (and its start-up currency fetch) stay unanswered: as
  // many as the host's connections carry reach the backend, the rest wait in
  // the library's queue; then it is told to exit.
  constexpr auto kArriving = std::min<std::size_t>(kExitChildCalls + 1, platform::HttpHostQueues::kConnectionsPerHost);
  const bool arrived = backend_->waitForRequests(kArriving, 60s);
  const char go = 'x';
  EXPECT_EQ(write(signal[1], &go, 1), 1);
  close(signal[1]);

  int status = 0;
  pid_t done = 0;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  EXPECT_TRUE(arrived) << "the child's requests never reached the backend";
  ASSERT_EQ(done, child) << "the child did not exit within 30 s of being told to";
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tavren::test
