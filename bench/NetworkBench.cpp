// Cost of the network layer over a bare libcurl easy handle: 200 sequential
// GETs of a 50-game page, each way, in the same run, from the in-process
// loopback HTTPS/1.1 backend and from nginx (HTTP/2). The network layer's
// time includes building the request, the hop to the client's worker thread
// and the delivery on the main queue.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "BareCurl.hpp"
#include "BenchHelpers.hpp"
#include "core/APIEnvironment.hpp"
#include "manager/PreferenceData.hpp"
#include "network/NetworkService.hpp"
#include "network/Repository.hpp"
#include "platform/BundleResources.hpp"
#include "support/LoopbackBackend.hpp"
#include "support/NginxServer.hpp"
#include "tavren/platform/MainQueue.hpp"
#include "tavren/platform/SecureStore.hpp"

namespace {

// The credential entries every request here is built with.
tavren::PreferenceData stored;

using tavren::bench::median;
using Clock = std::chrono::steady_clock;
constexpr int kRequests = 200;

enum Server { kLoopback, kNginx };

struct Setup {
  std::unique_ptr<tavren::test::LoopbackBackend> backend;
  std::unique_ptr<tavren::test::NginxServer> nginx;
  std::size_t nginxRequests = 0;  // sent so far, to wait for their log lines
  tavren::URLRequest request;     // the games page as the library builds it
};

Setup& setup() {
  static Setup* shared = [] {
    tavren::platform::installSecureStore(std::make_shared<tavren::platform::MemorySecureStore>());
    tavren::sharedAPIEnvironment().setApiEnvironment(tavren::Environment::DEV);
    auto* s = new Setup();
    s->backend = std::make_unique<tavren::test::LoopbackBackend>();
    auto request = tavren::Repository::getGamesList(1).buildURLRequest(stored);
    if (!request) throw std::runtime_error("games page request did not build");
    s->request = *request;

    const auto page = tavren::platform::loadResource("MockData", "GameList", "json");
    if (!page) throw std::runtime_error("GameList resource missing");
    tavren::test::ScriptedReply reply;
    reply.body.assign(page->begin(), page->end());
    reply.compressible = false;  // measure the clients, not the server's compressor
    const std::string path = tavren::bench::pathOf(s->request.url);
    s->backend->reply("GET", path, reply);
    s->nginx = std::make_unique<tavren::test::NginxServer>(
        std::vector<tavren::test::NginxServer::SiteFile>{{path.substr(1), reply.body}});
    // nginx is a process of its own and would outlive this one: stopped at
    // exit. The rest of the set-up ends with the process.
    std::atexit([] { setup().nginx.reset(); });
    return s;
  }();
  return *shared;
}

tavren::platform::HttpClient::TestOptions optionsFor(Server server) {
  return server == kNginx ? setup().nginx->clientOptions() : setup().backend->clientOptions();
}

// Distinct TCP connections among the last `count` requests the server saw.
std::size_t connectionsOfLast(Server server, std::size_t count) {
  std::set<long> connections;
  if (server == kNginx) {
    setup().nginxRequests += count;
    if (!setup().nginx->waitForLog(setup().nginxRequests)) throw std::runtime_error("nginx log incomplete");
    const auto lines = setup().nginx->accessLog();
    for (std::size_t i = lines.size() - count; i < lines.size(); ++i) connections.insert(lines[i].connection);
    return connections.size();
  }
  const auto requests = setup().backend->requests();
  for (std::size_t i = requests.size() >= count ? requests.size() - count : 0; i < requests.size(); ++i) {
    connections.insert(static_cast<long>(requests[i].connection));
  }
  return connections.size();
}

// Seconds for each of the 200 requests.
std::vector<double> throughNetworkService() {
  auto network = tavren::sharedNetworkService();
  auto& queue = tavren::platform::MainQueue::main();
  std::vector<double> seconds;
  seconds.reserve(kRequests);
  for (int i = 0; i < kRequests; ++i) {
    const auto start = Clock::now();
    const auto request = tavren::Repository::getGamesList(1).buildURLRequest(stored);
    bool done = false;
    network->getGameList(*request, [&done](std::optional<std::int64_t> status, std::optional<tavren::Bytes> body) {
      if (status != 200 || !body) throw std::runtime_error("unexpected games page answer");
      benchmark::DoNotOptimize(body->data());
      done = true;
    });
    if (!queue.runUntil([&done] { return done; }, std::chrono::seconds(30))) throw std::runtime_error("no answer");
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return seconds;
}

// The same requests through one easy handle that keeps its connection.
std::vector<double> throughBareCurl(tavren::bench::BareCurl& bare) {
  std::vector<double> seconds;
  seconds.reserve(kRequests);
  for (int i = 0; i < kRequests; ++i) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(bare.get().data());
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return seconds;
}

double sum(const std::vector<double>& values) {
  double total = 0;
  for (double v : values) total += v;
  return total;
}

// One iteration: 200 GETs each way, alternating which goes first. The
// reported time is the network layer's per 200; the counters compare both
// ways by total time and by the median request (the latter is less
// sensitive to other load on the machine).
void BM_GamePages_NetworkServiceVsBareCurl(benchmark::State& state, Server server) {
  setup();
  tavren::platform::HttpClient::setTestOptions(optionsFor(server));
  tavren::bench::BareCurl bare(setup().request.url, optionsFor(server), setup().request.headers, "bench");
  std::vector<double> service;
  std::vector<double> curl;
  std::size_t serviceConnections = 0;
  std::size_t curlConnections = 0;
  bool serviceFirst = true;
  const auto serviceRound = [&] {
    auto seconds = throughNetworkService();
    serviceConnections = std::max(serviceConnections, connectionsOfLast(server, kRequests));
    service.insert(service.end(), seconds.begin(), seconds.end());
    return sum(seconds);
  };
  const auto curlRound = [&] {
    auto seconds = throughBareCurl(bare);
    curlConnections = std::max(curlConnections, connectionsOfLast(server, kRequests));
    curl.insert(curl.end(), seconds.begin(), seconds.end());
  };
  for (auto _ : state) {
    double seconds = 0;
    if (serviceFirst) {
      seconds = serviceRound();
      curlRound();
    } else {
      curlRound();
      seconds = serviceRound();
    }
    serviceFirst = !serviceFirst;
    state.SetIterationTime(seconds);
  }
  const double rounds = static_cast<double>(state.iterations());
  state.counters["service_ms_per_200"] = sum(service) * 1e3 / rounds;
  state.counters["curl_ms_per_200"] = sum(curl) * 1e3 / rounds;
  state.counters["ratio_total"] = sum(service) / sum(curl);
  state.counters["service_median_us"] = median(service) * 1e6;
  state.counters["curl_median_us"] = median(curl) * 1e6;
  state.counters["ratio_median"] = median(service) / median(curl);
  state.counters["service_connections"] = static_cast<double>(serviceConnections);
  state.counters["curl_connections"] = static_cast<double>(curlConnections);
}
BENCHMARK_CAPTURE(BM_GamePages_NetworkServiceVsBareCurl, loopback, kLoopback)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(BM_GamePages_NetworkServiceVsBareCurl, nginx, kNginx)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace
