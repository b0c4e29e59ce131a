// Heap and resident memory the library adds for each request in flight:
// games-page requests sent through the network layer to a local socket that
// accepts connections but never answers, measured once they are all queued.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/APIEnvironment.hpp"
#include "manager/PreferenceData.hpp"
#include "network/NetworkService.hpp"
#include "network/Repository.hpp"
#include "platform/HttpClient.hpp"
#include "tavren/platform/MainQueue.hpp"
#include "tavren/platform/SecureStore.hpp"

namespace {

// The credential entries every request here is built with.
tavren::PreferenceData stored;

constexpr int kRequests = 256;

std::size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

std::size_t residentBytes() {
  long pages = 0;
  long resident = 0;
  if (FILE* file = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(file);
  }
  return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A listening socket on 127.0.0.1 that is never answered.
class SilentListener {
 public:
  SilentListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd_, 4096) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      port_ = 0;
    } else {
      port_ = ntohs(address.sin_port);
    }
  }
  ~SilentListener() {
    for (const int fd : accepted_) ::close(fd);
    if (fd_ >= 0) ::close(fd_);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  int port() const { return port_; }

  /// Accepts what is waiting; returns the connections accepted so far.
  std::size_t acceptWaiting() {
    for (int fd; (fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) accepted_.push_back(fd);
    return accepted_.size();
  }

 private:
  int fd_;
  int port_ = 0;
  std::vector<int> accepted_;
};

// The library's games-page request, sent to the listener instead.
std::optional<tavren::URLRequest> requestTo(int port) {
  static const bool store = [] {
    tavren::platform::installSecureStore(std::make_shared<tavren::platform::MemorySecureStore>());
    return true;
  }();
  benchmark::DoNotOptimize(store);
  auto request = tavren::Repository::getGamesList(1).buildURLRequest(stored);
  if (!request) return std::nullopt;
  const std::size_t path = request->url.find("/api/");
  request->url = "https://127.0.0.1:" + std::to_string(port) + request->url.substr(path);
  return request;
}

// Sends `count` requests; each completion adds one to `completed`.
void send(const tavren::URLRequest& request, int count, std::atomic<int>& completed) {
  auto network = tavren::sharedNetworkService();
  for (int i = 0; i < count; ++i) {
    network->getGameList(
        request, [&completed](std::optional<std::int64_t>, std::optional<tavren::Bytes>) { completed.fetch_add(1); });
  }
}

void LibraryMemoryPerRequestInFlight(benchmark::State& state) {
  auto& queue = tavren::platform::MainQueue::main();
  auto& client = tavren::platform::HttpClient::shared();
  for (auto _ : state) {
    std::optional<SilentListener> listener(std::in_place);
    const auto request = requestTo(listener->port());
    if (listener->port() == 0 || !request) {
      state.SkipWithError("no listener or no request");
      return;
    }
    // Warm-up: the client's thread, its connection cache and its reusable
    // transfer handles exist before the measurement.
    std::atomic<int> completed{0};
    {
      SilentListener warmUp;
      send(*requestTo(warmUp.port()), 32, completed);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    queue.runUntil([&] { return completed.load() == 32; }, std::chrono::seconds(30));
    completed = 0;

    const std::size_t heapBefore = heapInUse();
    const std::size_t residentBefore = residentBytes();
    send(*request, kRequests, completed);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::size_t connections = listener->acceptWaiting();
    const double heapPerRequest = (static_cast<double>(heapInUse()) - static_cast<double>(heapBefore)) / kRequests;
    const double residentPerRequest =
        (static_cast<double>(residentBytes()) - static_cast<double>(residentBefore)) / kRequests;
    const std::size_t inFlight = client.inFlight();

    listener.reset();  // every transfer now fails
    if (!queue.runUntil([&] { return completed.load() == kRequests; }, std::chrono::seconds(60))) {
      state.SkipWithError("requests did not complete after the listener closed");
      return;
    }
    state.counters["requests_in_flight"] = static_cast<double>(inFlight);
    state.counters["heap_bytes_per_request"] = heapPerRequest;
    state.counters["rss_bytes_per_request"] = residentPerRequest;
    state.counters["connections"] = static_cast<double>(connections);
  }
}
BENCHMARK(LibraryMemoryPerRequestInFlight)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
