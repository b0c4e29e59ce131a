/*
 * Runs as a child process: argv[2] is a pipe's read end, argv[3] a CA file and later arguments are
 * connect-to entries. These aim the HTTP client before the SDK starts. It queues calls whose
 * callbacks ignore results, then pumps the main queue until the pipe becomes readable and exits 0.
 * It returns 2 for too few arguments and 3 after a minute without a signal.
 */
#include "soak/ExitChild.hpp"

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "platform/HttpClient.hpp"
#include "tavren/TavrenSDK.hpp"
#include "tavren/platform/MainQueue.hpp"

namespace tavren::test {

int runExitChild(int argc, char** argv) {
  if (argc < 4) return 2;
  const int signalFd = std::atoi(argv[2]);
  platform::HttpClient::TestOptions options;
  options.caFile = argv[3];
  for (int i = 4; i < argc; ++i) options.connectTo.emplace_back(argv[i]);
  // Must precede `initialize`, so that every request goes to the test backend.
  platform::HttpClient::setTestOptions(options);

  auto& sdk = Tavren::instance();
  sdk.initialize(ApiEnvironment::PROD);
  const ResultCallback ignore = [](const std::function<void()>&) {};
  // 12 / 3 = 4 rounds of three calls each, so `kExitChildCalls` are sent in all.
  for (int i = 0; i < kExitChildCalls / 3; ++i) {
    sdk.player()->logIn("player@example.com", "secret", ignore);
    sdk.utils()->getBalance(ignore);
    sdk.arcade()->launchGame("g1", 3, "slug", [](const std::function<std::optional<std::string>()>&) {});
  }

  // Pump as a host would until told to quit; never longer than a minute.
  auto& queue = platform::MainQueue::main();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    queue.runFor(std::chrono::milliseconds(20));
    pollfd ready{signalFd, POLLIN, 0};
    // A zero time-out only checks for the byte. `std::exit` then ends the process with requests
    // still in flight.
    if (poll(&ready, 1, 0) > 0) std::exit(0);
  }
  return 3;
}

}  // namespace tavren::test
