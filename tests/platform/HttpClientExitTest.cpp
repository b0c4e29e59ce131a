// A host process that ends while requests are in flight, in each way a host
// may end it. Each case runs as a child process of this binary against the
// loopback backend; it must exit with status 0 and no sanitizer report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/HttpClient.hpp"
#include "platform/HttpHostQueues.hpp"
#include "support/LoopbackBackend.hpp"
#include "support/TestCertificates.hpp"
#include "tavren/platform/MainQueue.hpp"

extern char** environ;

namespace tavren::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kChildFlag = "--exit-child";
// Requests the backend holds until the child is gone: all but one of the
// host's connections, so the quick ones still get through.
constexpr int kStalled = static_cast<int>(HttpHostQueues::kConnectionsPerHost) - 1;
constexpr int kQuick = 100;  // requests sent just before the exit, answered at once

enum class Exit { returnFromMain, exitInCallback, exitFromThread };

struct ExitCase {
  const char* name;
  Exit exit;
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

HttpRequest get(const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.method = "GET";
  return request;
}

// Pumps the main queue until a byte arrives on `fd`; false after a minute.
bool pumpUntilSignalled(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + 1min;
  while (std::chrono::steady_clock::now() < deadline) {
    MainQueue::main().runFor(20ms);
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 0) > 0) return true;
  }
  return false;
}

// <binary> --exit-child <case> <signal fd> <CA file> <base URL>
int runChild(char** argv) {
  const auto exit = static_cast<Exit>(std::atoi(argv[2]));
  const int signalFd = std::atoi(argv[3]);
  HttpClient::TestOptions options;
  options.caFile = argv[4];
  HttpClient::setTestOptions(options);
  const std::string base = argv[5];
  HttpClient& client = HttpClient::shared();

  for (int i = 0; i < kStalled; ++i) client.send(get(base + "/stalled"), [](HttpResponse) {});
  if (!pumpUntilSignalled(signalFd)) return 3;

  static std::atomic<bool> answered{false};
  switch (exit) {
    case Exit::returnFromMain:
      return 0;
    case Exit::exitInCallback:
      for (int i = 0; i < kQuick; ++i) client.send(get(base + "/quick"), [](HttpResponse) { std::exit(0); });
      break;
    case Exit::exitFromThread:
      for (int i = 0; i < kQuick; ++i) client.send(get(base + "/quick"), [](HttpResponse) { answered = true; });
      std::thread([] {
        while (!answered) std::this_thread::sleep_for(1ms);
        std::exit(0);
      }).detach();
      break;
  }
  // The main thread goes on as a host's would, pumping and sending.
  const auto deadline = std::chrono::steady_clock::now() + 1min;
  while (std::chrono::steady_clock::now() < deadline) {
    MainQueue::main().runFor(5ms);
    client.send(get(base + "/quick"), [](HttpResponse) {});
  }
  return 4;
}

class HttpClientExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(HttpClientExit, EndsPromptlyAndCleanly) {
  test::LoopbackBackend backend;
  test::ScriptedReply stalled;
  stalled.delay = 120s;
  backend.reply("GET", "/stalled", stalled);
  test::ScriptedReply quick;
  quick.body = R"({"result":{}})";
  backend.reply("GET", "/quick", quick);

  int signal[2];
  int errors[2];
  ASSERT_EQ(pipe(signal), 0);
  ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
  fcntl(signal[1], F_SETFD, FD_CLOEXEC);
  std::vector<std::string> args{"/proc/self/exe",
                                kChildFlag,
                                std::to_string(static_cast<int>(GetParam().exit)),
                                std::to_string(signal[0]),
                                test::TestCertificates::shared().caFile(),
                                backend.url("")};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(signal[0]);
  close(errors[1]);
  ASSERT_EQ(spawned, 0);
  fcntl(errors[0], F_SETFL, O_NONBLOCK);

  const bool arrived = backend.waitForRequests(kStalled, 60s);
  const char go = 'x';
  EXPECT_EQ(write(signal[1], &go, 1), 1);
  close(signal[1]);

  // Reads the child's error output as it comes, so a long report never blocks it.
  std::string errorOutput;
  const auto drain = [&] {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(errors[0], buffer, sizeof(buffer))) > 0) errorOutput.append(buffer, static_cast<std::size_t>(n));
  };
  int status = 0;
  pid_t done = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    drain();
    std::this_thread::sleep_for(20ms);
  }
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  drain();
  close(errors[0]);

  EXPECT_TRUE(arrived) << "the child's requests never reached the backend";
  ASSERT_EQ(done, child) << "the child did not exit within 60 s\n" << errorOutput;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                 << errorOutput;
  EXPECT_EQ(WEXITSTATUS(status), 0) << errorOutput;
  EXPECT_EQ(errorOutput.find("Sanitizer"), std::string::npos) << errorOutput;
}

INSTANTIATE_TEST_SUITE_P(Ways, HttpClientExit,
                         ::testing::Values(ExitCase{"ReturnFromMain", Exit::returnFromMain},
                                           ExitCase{"ExitInACallback", Exit::exitInCallback},
                                           ExitCase{"ExitFromAnotherThread", Exit::exitFromThread}),
                         [](const ::testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tavren::platform

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], tavren::platform::kChildFlag) == 0) return tavren::platform::runChild(argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
