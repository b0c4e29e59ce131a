// 1,000 GETs sent at once to nginx, all from one thread, in a process of
// their own so its peak resident set is the burst's:
//   tavren_burst_bench http2|http1
// prints one line: "<seconds> <connections> <peak RSS KiB> <answered>".
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/BundleResources.hpp"
#include "platform/HttpClient.hpp"
#include "support/NginxServer.hpp"
#include "tavren/platform/MainQueue.hpp"

namespace {

constexpr int kRequests = 1000;

// The process's peak resident set so far (VmHWM), in KiB.
long peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool http2 = argc < 2 || std::string(argv[1]) != "http1";
  using tavren::platform::HttpClient;
  const auto page = tavren::platform::loadResource("MockData", "GameList", "json");
  if (!page) return 2;
  tavren::test::NginxServer nginx({{"page.json", std::string(page->begin(), page->end())}});
  HttpClient::setTestOptions(nginx.clientOptions());
  const std::string url =
      "https://127.0.0.1:" + std::to_string(http2 ? nginx.port() : nginx.http1Port()) + "/page.json";

  int answered = 0;
  int completions = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRequests; ++i) {
    tavren::platform::HttpRequest request;
    request.url = url;
    request.method = "GET";
    HttpClient::shared().send(std::move(request), [&](tavren::platform::HttpResponse response) {
      ++completions;
      if (response.status == 200 && response.body && response.body->size() == page->size()) ++answered;
    });
  }
  tavren::platform::MainQueue::main().runUntil([&] { return completions == kRequests; }, std::chrono::seconds(120));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peak = peakResidentKiB();

  nginx.waitForLog(static_cast<std::size_t>(completions));
  std::set<long> connections;
  for (const auto& line : nginx.accessLog()) connections.insert(line.connection);
  std::printf("%.3f %zu %ld %d\n", seconds, connections.size(), peak, answered);
  return answered == kRequests ? 0 : 1;
}
