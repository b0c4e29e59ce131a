// Log-ins next to currency GETs against nginx over TLS + HTTP/2, through the
// network layer (request building, the client's worker, the main queue), in
// a process of its own, trusting the system's CA bundle (and the test
// authority). Prints three lines for bench/run:
//   rounds <GET median us> <GET CPU us> <log-in median us> <log-in CPU us> <connections>
//     100 rounds of one GET then one log-in, each waited for; CPU is the
//     process's (every thread) per call, on average
//   fresh <median us> <CPU us> <connections>
//     50 GETs, each the first request on a new connection (the server keeps
//     none alive)
//   burst <seconds> <connections> <answered>
//     100 log-ins and 1,000 GETs sent at once
#include <curl/curl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchHelpers.hpp"
#include "core/APIEnvironment.hpp"
#include "manager/PreferenceData.hpp"
#include "network/NetworkService.hpp"
#include "network/Repository.hpp"
#include "support/NginxServer.hpp"
#include "tavren/platform/MainQueue.hpp"
#include "tavren/platform/SecureStore.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using tavren::URLRequest;
using tavren::test::NginxServer;

constexpr int kRounds = 100;
constexpr int kFresh = 50;
constexpr int kBurstLogIns = 100;
constexpr int kBurstGets = 1000;

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

URLRequest built(const std::optional<URLRequest>& request) {
  if (!request) throw std::runtime_error("request did not build");
  return *request;
}

struct Call {
  double seconds = 0;
  double cpu = 0;
};

// A CA file with the system's whole bundle and the test authority, trusted
// in place of the test authority alone, so that setting up trust for a new
// connection costs what it costs against a real server. Removed at exit.
std::string systemBundleWith(const std::string& testAuthority) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  const std::string system = info->cainfo != nullptr ? info->cainfo : "/etc/ssl/certs/ca-certificates.crt";
  static const std::string path = "/tmp/tavren-wire-bench-" + std::to_string(getpid()) + ".pem";
  std::ofstream out(path);
  out << std::ifstream(system).rdbuf() << "\n" << std::ifstream(testAuthority).rdbuf();
  if (!out) throw std::runtime_error("cannot write " + path);
  std::atexit([] { std::remove(path.c_str()); });
  return path;
}

tavren::platform::HttpClient::TestOptions trustingTheSystem(tavren::platform::HttpClient::TestOptions options) {
  static const std::string bundle = systemBundleWith(options.caFile.value_or(""));
  options.caFile = bundle;
  return options;
}

// Sends one request through `send` and waits for its answer on the main queue.
Call timed(const std::function<void(tavren::StatusAndDataCompletion)>& send) {
  const auto start = Clock::now();
  const double cpu = processCpuSeconds();
  bool done = false;
  send([&done](std::optional<std::int64_t> status, std::optional<tavren::Bytes>) {
    if (status != 200) throw std::runtime_error("unexpected answer");
    done = true;
  });
  if (!tavren::platform::MainQueue::main().runUntil([&done] { return done; }, std::chrono::seconds(30))) {
    throw std::runtime_error("no answer");
  }
  return {std::chrono::duration<double>(Clock::now() - start).count(), processCpuSeconds() - cpu};
}

// Distinct connections among the server's last `count` requests.
std::size_t connectionsOfLast(const NginxServer& server, std::size_t count) {
  const auto lines = server.accessLog();
  std::set<long> connections;
  for (std::size_t i = lines.size() >= count ? lines.size() - count : 0; i < lines.size(); ++i) {
    connections.insert(lines[i].connection);
  }
  return connections.size();
}

double medianMicros(const std::vector<Call>& calls) {
  std::vector<double> seconds;
  for (const Call& c : calls) seconds.push_back(c.seconds);
  return tavren::bench::median(seconds) * 1e6;
}

double meanCpuMicros(const std::vector<Call>& calls) {
  double total = 0;
  for (const Call& c : calls) total += c.cpu;
  return total / static_cast<double>(calls.size()) * 1e6;
}

}  // namespace

int main() {
  tavren::platform::installSecureStore(std::make_shared<tavren::platform::MemorySecureStore>());
  tavren::sharedAPIEnvironment().setApiEnvironment(tavren::Environment::DEV);
  tavren::PreferenceData stored;
  const URLRequest logIn = built(tavren::Repository::logIn("player@tavren.example", "pw").buildURLRequest(stored));
  const URLRequest currencies = built(tavren::Repository::getCurrencies().buildURLRequest(stored));
  const std::vector<NginxServer::SiteFile> site{
      {tavren::bench::pathOf(logIn.url).substr(1), R"({"result":{"token":"t1","player":{"id":"p7"}}})"},
      {tavren::bench::pathOf(currencies.url).substr(1), R"({"result":[{"alphabetic_code":"EUR"}]})"}};
  NginxServer nginx(site);
  NginxServer closing(site, tavren::test::TestCertificates::shared(), std::chrono::seconds(0));
  auto network = tavren::sharedNetworkService();
  const auto get = [&] { return timed([&](auto done) { network->getCurrencyList(currencies, std::move(done)); }); };
  const auto post = [&] { return timed([&](auto done) { network->logIn(logIn, std::move(done)); }); };

  tavren::platform::HttpClient::setTestOptions(trustingTheSystem(nginx.clientOptions()));
  for (int i = 0; i < 5; ++i) get(), post();  // warm-up
  std::vector<Call> gets;
  std::vector<Call> posts;
  for (int i = 0; i < kRounds; ++i) {
    gets.push_back(get());
    posts.push_back(post());
  }
  nginx.waitForLog(2 * (kRounds + 5));
  std::printf("rounds %.0f %.0f %.0f %.0f %zu\n", medianMicros(gets), meanCpuMicros(gets), medianMicros(posts),
              meanCpuMicros(posts), connectionsOfLast(nginx, 2 * kRounds));

  tavren::platform::HttpClient::setTestOptions(trustingTheSystem(closing.clientOptions()));
  std::vector<Call> fresh;
  for (int i = 0; i < kFresh; ++i) fresh.push_back(get());
  closing.waitForLog(kFresh);
  std::printf("fresh %.0f %.0f %zu\n", medianMicros(fresh), meanCpuMicros(fresh), connectionsOfLast(closing, kFresh));

  tavren::platform::HttpClient::setTestOptions(trustingTheSystem(nginx.clientOptions()));
  const std::size_t loggedBefore = nginx.accessLog().size();
  int completions = 0;
  int answered = 0;
  const auto count = [&](std::optional<std::int64_t> status, std::optional<tavren::Bytes>) {
    ++completions;
    if (status == 200) ++answered;
  };
  const auto start = Clock::now();
  for (int i = 0; i < kBurstGets; ++i) {
    network->getCurrencyList(currencies, count);
    if (i % (kBurstGets / kBurstLogIns) == 0) network->logIn(logIn, count);
  }
  constexpr int kBurst = kBurstGets + kBurstLogIns;
  tavren::platform::MainQueue::main().runUntil([&] { return completions == kBurst; }, std::chrono::seconds(120));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  nginx.waitForLog(loggedBefore + static_cast<std::size_t>(answered));
  std::printf("burst %.3f %zu %d\n", seconds, connectionsOfLast(nginx, static_cast<std::size_t>(answered)), answered);
  return answered == kBurst ? 0 : 1;
}
