// CPU per catalogue page against nginx (TLS, HTTP/2), modes interleaved in
// one run: a page through the public API (downloadGameList, answered through
// gameList()), a bare libcurl GET on one reused handle, and the same GET
// followed by nlohmann::json::parse, which is the loop a host developer
// would write by hand. The public API's figure is split into the process's
// CPU and the CPU of the host's own thread, the one that calls and pumps.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BareCurl.hpp"
#include "BenchHelpers.hpp"
#include "manager/PreferenceData.hpp"
#include "network/Repository.hpp"
#include "platform/BundleResources.hpp"
#include "platform/HttpClient.hpp"
#include "support/NginxServer.hpp"
#include "tavren/TavrenSDK.hpp"

namespace {

// The credential entries every request here is built with.
tavren::PreferenceData stored;

using tavren::bench::median;

constexpr int kPages = 200;

double cpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Server {
  std::unique_ptr<tavren::test::NginxServer> nginx;
  std::string url;  // the games page as the library asks for it, aimed at nginx
};

Server& server() {
  static Server* shared = [] {
    auto* s = new Server();
    tavren::platform::installSecureStore(std::make_shared<tavren::platform::MemorySecureStore>());
    auto& sdk = tavren::Tavren::instance();
    sdk.initialize(tavren::ApiEnvironment::PROD);  // PROD: no log lines
    const auto request = tavren::Repository::getGamesList(1).buildURLRequest(stored);
    const auto page = tavren::platform::loadResource("MockData", "GameList", "json");
    if (!request || !page) throw std::runtime_error("games page request or resource missing");
    const std::string& url = request->url;
    const std::string path = tavren::bench::pathOf(url);
    s->nginx = std::make_unique<tavren::test::NginxServer>(
        std::vector<tavren::test::NginxServer::SiteFile>{{path.substr(1), std::string(page->begin(), page->end())}});
    std::atexit([] { server().nginx.reset(); });  // nginx would outlive this process
    tavren::platform::HttpClient::setTestOptions(s->nginx->clientOptions());
    s->url = url;
    // Let the start-up requests (currency list) finish before measuring.
    tavren::platform::MainQueue::main().runFor(std::chrono::milliseconds(300));
    return s;
  }();
  return *shared;
}

struct Cost {
  double process = 0;
  double thread = 0;
};

// kPages pages through the public API, each waited for on the main queue.
Cost publicApiPages() {
  auto& sdk = tavren::Tavren::instance();
  auto& queue = tavren::platform::MainQueue::main();
  auto owner = std::make_shared<int>(0);
  int answers = 0;
  bool failed = false;
  auto games = sdk.arcade()->gameList();
  games->observe(owner, [&](const tavren::GameListValue& value) {
    ++answers;
    if (!value.isSuccess() || !value.value() || value.value()->empty()) failed = true;
  });
  queue.runPending();  // the observer's first call, with the current value
  answers = 0;
  failed = false;
  const double process = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double thread = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  for (int i = 0; i < kPages; ++i) {
    sdk.downloadGameList();
    if (!queue.runUntil([&] { return answers > i; }, std::chrono::seconds(30))) {
      throw std::runtime_error("no games page");
    }
  }
  Cost cost{cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process, cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread};
  games->remove(owner);
  if (failed) throw std::runtime_error("a games page failed");
  return cost;
}

// kPages GETs on `bare`, each parsed when `parse` is set; process CPU seconds.
double bareCurlPages(tavren::bench::BareCurl& bare, bool parse) {
  const double start = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  for (int i = 0; i < kPages; ++i) {
    const std::string& body = bare.get();
    if (parse) {
      nlohmann::json document = nlohmann::json::parse(body);
      if (!document.is_object()) throw std::runtime_error("games page is not an object");
      benchmark::DoNotOptimize(document);
    }
    benchmark::DoNotOptimize(body.data());
  }
  return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start;
}

// One iteration is one round: kPages pages in each mode, the order rotating
// between rounds. Counters are medians over rounds, in microseconds per page.
void BM_CataloguePageCpu(benchmark::State& state) {
  tavren::bench::BareCurl bare(server().url, server().nginx->clientOptions());
  std::vector<double> apiProcess, apiThread, curl, curlParse;
  int round = 0;
  for (auto _ : state) {
    const auto api = [&] {
      const Cost cost = publicApiPages();
      apiProcess.push_back(cost.process / kPages * 1e6);
      apiThread.push_back(cost.thread / kPages * 1e6);
    };
    const auto plain = [&] { curl.push_back(bareCurlPages(bare, false) / kPages * 1e6); };
    const auto parsed = [&] { curlParse.push_back(bareCurlPages(bare, true) / kPages * 1e6); };
    switch (round++ % 3) {
      case 0:
        api();
        plain();
        parsed();
        break;
      case 1:
        plain();
        parsed();
        api();
        break;
      default:
        parsed();
        api();
        plain();
        break;
    }
  }
  const double parseCost = median(curlParse);
  state.counters["api_process_us"] = median(apiProcess);
  state.counters["api_main_thread_us"] = median(apiThread);
  state.counters["curl_us"] = median(curl);
  state.counters["curl_parse_us"] = parseCost;
  state.counters["main_thread_vs_curl_parse"] = median(apiThread) / parseCost;
  state.counters["process_vs_curl_parse"] = median(apiProcess) / parseCost;
}
BENCHMARK(BM_CataloguePageCpu)->Unit(benchmark::kMillisecond)->Iterations(25);

}  // namespace
