// What a host that pumps the main queue once per frame sees, through the
// public calls, against nginx on loopback (TLS). One mode per process:
//   tavren_host_frame_bench frames
//     frames <list result> <list observer> <list arrival> <log-in result> <log-in observer> <log-in arrival>
//     A host loop pumps runPending() once per 4 ms frame; the call is made at
//     the start of a frame, right before that frame's pump. The answer's
//     arrival is the first frame, counted from the call's (1), whose pump
//     finds a task waiting; `result` and the observer (currencyList(),
//     islogin()) are given as the frame in which they ran, counted from the
//     arrival's (1). Each figure is the median over 20 rounds.
//   tavren_host_frame_bench idle http2|http1
//     idle <protocol> <answered> <failed> <connections> <seconds>
//     24 currency lists, each after an idle gap of 950 to 1005 ms (evenly
//     spread), to nginx with keepalive_timeout 1s behind a relay that delays
//     each direction by 25 ms.
//   tavren_host_frame_bench token http2|http1
//     token <protocol> <log-in succeeded> <stored token bytes> <list answered>
//     A log-in answered with a 16 KiB token, then a currency list.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "BenchHelpers.hpp"
#include "manager/PreferenceData.hpp"
#include "network/Repository.hpp"
#include "platform/BundleResources.hpp"
#include "platform/HttpClient.hpp"
#include "platform/LogFacility.hpp"
#include "support/DelayRelay.hpp"
#include "support/LoopbackBackend.hpp"
#include "support/NginxServer.hpp"
#include "tavren/TavrenSDK.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using tavren::platform::HttpClient;
using tavren::platform::MainQueue;
using tavren::test::NginxServer;
using namespace std::chrono_literals;

constexpr auto kFrame = 4ms;
constexpr int kFrameRounds = 20;
constexpr int kMaxFrames = 250;  // one second
constexpr int kIdleCalls = 24;
constexpr auto kShortestIdle = 950ms;
constexpr auto kLongestIdle = 1005ms;
constexpr auto kRelayDelay = 25ms;
constexpr std::size_t kLongToken = std::size_t{16} * 1024;

std::string resource(const char* name) {
  const auto bytes = tavren::platform::loadResource("MockData", name, "json");
  if (!bytes) throw std::runtime_error(std::string("no resource ") + name);
  return {bytes->begin(), bytes->end()};
}

std::string sitePath(const tavren::Repository& repository) {
  tavren::PreferenceData stored;
  const auto request = repository.buildURLRequest(stored);
  if (!request) throw std::runtime_error("request did not build");
  return tavren::bench::pathOf(request->url).substr(1);
}

// The site the calls reach: log-in (with `token`), currencies, and the games
// page a log-in asks for by itself.
std::vector<NginxServer::SiteFile> site(const std::string& token) {
  auto logIn = nlohmann::json::parse(resource("UserInformation"));
  logIn["result"]["token"] = token;
  return {{sitePath(tavren::Repository::logIn("player@tavren.example", "pw")), logIn.dump()},
          {sitePath(tavren::Repository::getCurrencies()), resource("CurrencyList")},
          {sitePath(tavren::Repository::getGamesList(1)), resource("GameList")}};
}

// Everything the library started has finished: no request in flight, no task queued.
void drain() {
  auto& queue = MainQueue::main();
  const bool idle = queue.runUntil(
      [&queue] {
        queue.runFor(10ms);
        return HttpClient::shared().inFlight() == 0 && queue.pendingCount() == 0;
      },
      30s);
  if (!idle) throw std::runtime_error("the library did not settle");
}

using Call = std::function<void(tavren::ResultCallback)>;

// Makes a call and pumps until its `result` has run; whether it succeeded.
bool waited(const Call& call) {
  std::optional<bool> succeeded;
  call([&succeeded](const std::function<void()>& inner) {
    try {
      inner();
      succeeded = true;
    } catch (const std::exception&) {
      succeeded = false;
    }
  });
  if (!MainQueue::main().runUntil([&] { return succeeded.has_value(); }, 60s)) {
    throw std::runtime_error("no answer");
  }
  return *succeeded;
}

// The store the library uses, installed before anything reads it.
tavren::platform::MemorySecureStore& store() {
  static auto* made = [] {
    auto memory = std::make_shared<tavren::platform::MemorySecureStore>();
    tavren::platform::installSecureStore(memory);
    return new std::shared_ptr<tavren::platform::MemorySecureStore>(memory);
  }();
  return **made;
}

// Starts the library against `options`.
void start(HttpClient::TestOptions options) {
  options.maxTimeout = 20s;
  HttpClient::setTestOptions(std::move(options));
  tavren::Tavren::instance().initialize(tavren::ApiEnvironment::DEV);
  drain();
}

// One round of a host loop: the frame being pumped (0 outside a round) and
// the frames in which the call's steps were seen.
struct HostLoop {
  int frame = 0;
  int result = 0;
  int observer = 0;
  int arrival = 0;
  bool failed = false;

  void observed() {
    if (frame != 0 && observer == 0) observer = frame;
  }
};

// Makes `call` at the start of frame 1, then pumps once per frame until its
// result and its observer have been seen.
void runRound(HostLoop& loop, const Call& call) {
  auto& queue = MainQueue::main();
  loop = HostLoop{};
  loop.frame = 1;
  auto boundary = Clock::now();
  call([&loop](const std::function<void()>& inner) {
    loop.result = loop.frame;
    try {
      inner();
    } catch (const std::exception&) {
      loop.failed = true;
    }
  });
  for (; loop.frame <= kMaxFrames; ++loop.frame) {
    if (loop.arrival == 0 && queue.pendingCount() > 0) loop.arrival = loop.frame;
    queue.runPending();
    if (loop.result != 0 && loop.observer != 0) break;
    boundary += kFrame;
    std::this_thread::sleep_until(boundary);
  }
  loop.frame = 0;
  if (loop.failed) throw std::runtime_error("a call failed");
  if (loop.result == 0 || loop.observer == 0) throw std::runtime_error("a call was not seen within a second");
}

int frames() {
  NginxServer nginx(site("t1"));
  start(nginx.clientOptions());
  auto& sdk = tavren::Tavren::instance();
  const auto player = sdk.player();
  const auto utils = sdk.utils();
  HostLoop loop;
  const auto owner = std::make_shared<int>(0);
  utils->currencyList()->observe(owner, [&loop](const auto&) { loop.observed(); });
  player->islogin()->observe(owner, [&loop](bool) { loop.observed(); });
  const Call list = [&](tavren::ResultCallback result) { utils->getCurrencyList(std::move(result)); };
  const Call logIn = [&](tavren::ResultCallback result) {
    player->logIn("player@tavren.example", "pw", std::move(result));
  };
  for (int i = 0; i < 3; ++i) {  // warm-up: the connection is open
    waited(list);
    waited(logIn);
  }
  drain();

  std::vector<double> seen[2][3];  // [list, log-in][result, observer, arrival]
  for (int i = 0; i < kFrameRounds; ++i) {
    for (int which = 0; which < 2; ++which) {
      runRound(loop, which == 0 ? list : logIn);
      seen[which][0].push_back(loop.result - loop.arrival + 1);
      seen[which][1].push_back(loop.observer - loop.arrival + 1);
      seen[which][2].push_back(loop.arrival);
      drain();
    }
  }
  using tavren::bench::median;
  std::printf("frames %.0f %.0f %.0f %.0f %.0f %.0f\n", median(seen[0][0]), median(seen[0][1]), median(seen[0][2]),
              median(seen[1][0]), median(seen[1][1]), median(seen[1][2]));
  return 0;
}

Call currencyList() {
  return [utils = tavren::Tavren::instance().utils()](tavren::ResultCallback result) {
    utils->getCurrencyList(std::move(result));
  };
}

const char* protocolName(bool http2) { return http2 ? "http2" : "http1"; }

int idle(bool http2) {
  NginxServer nginx(site("t1"), tavren::test::TestCertificates::shared(), 1s);
  tavren::test::DelayRelay relay(http2 ? nginx.port() : nginx.http1Port(), kRelayDelay);
  start(tavren::test::clientOptionsForPort(relay.port()));
  const Call list = currencyList();
  if (!waited(list)) throw std::runtime_error("the first list failed");
  auto answered = Clock::now();
  const auto began = answered;
  int succeeded = 0;
  std::string failedGaps;
  for (int i = 0; i < kIdleCalls; ++i) {
    const auto gap = kShortestIdle + std::chrono::microseconds(kLongestIdle - kShortestIdle) * i / (kIdleCalls - 1);
    std::this_thread::sleep_until(answered + gap);
    const bool ok = waited(list);
    answered = Clock::now();
    succeeded += ok ? 1 : 0;
    if (!ok) {
      if (!failedGaps.empty()) failedGaps += ',';
      failedGaps += std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(gap).count());
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  drain();
  std::set<long> connections;
  for (const auto& line : nginx.accessLog()) connections.insert(line.connection);
  std::printf("idle %s %d %d %zu %.1f %s\n", protocolName(http2), succeeded, kIdleCalls - succeeded, connections.size(),
              seconds, failedGaps.empty() ? "-" : failedGaps.c_str());
  return 0;
}

int longToken(bool http2) {
  NginxServer nginx(site(std::string(kLongToken, 'a')));
  start(http2 ? nginx.clientOptions() : nginx.http1ClientOptions());
  const auto player = tavren::Tavren::instance().player();
  const bool loggedIn =
      waited([&](tavren::ResultCallback result) { player->logIn("player@tavren.example", "pw", std::move(result)); });
  const auto token = store().read(tavren::PreferenceData::kTokenKey);
  const bool listed = waited(currencyList());
  drain();
  std::printf("token %s %d %zu %d\n", protocolName(http2), loggedIn ? 1 : 0, token ? token->size() : 0, listed ? 1 : 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  store();
  tavren::platform::consoleOutput()->set_level(spdlog::level::off);
  try {
    if (mode == "frames") return frames();
    const bool http2 = argc < 3 || std::string(argv[2]) != "http1";
    if (mode == "idle") return idle(http2);
    if (mode == "token") return longToken(http2);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavren_host_frame_bench: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: tavren_host_frame_bench frames | idle http2|http1 | token http2|http1\n");
  return 2;
}
