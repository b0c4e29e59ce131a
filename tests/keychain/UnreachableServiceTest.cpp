// When no Secret Service can be reached, the store answers with the defaults
// (reads give nothing, saves and removals fail) and does not hang, and the
// session still keeps its credentials in memory. GLib keeps
// one session bus connection per process, so each case runs the store in a
// child process started with that case's environment.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.hpp"
#include "Credentials.hpp"
#include "PrivateBus.hpp"
#include "StoreProbe.hpp"
#include "platform/KeyringBackend.hpp"

namespace tavren::test {
namespace {

// Generous: only a hang should exceed it.
constexpr auto kHangLimit = std::chrono::seconds(15);

class UnreachableServiceTest;

struct Scenario {
  const char* name;
  std::function<std::vector<EnvChange>(UnreachableServiceTest&)> prepare;
  platform::KeyringFault cause;  // named by the one error line
};

// Names the case in test names ("...SessionOutlivesTheKeyring/BusSocketMissing").
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class UnreachableServiceTest : public ::testing::TestWithParam<Scenario> {
 public:
  const std::filesystem::path& dir() const { return dir_.path(); }

  static std::vector<EnvChange> busAt(const std::filesystem::path& socket) {
    return {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket.string()}};
  }

  // A socket that accepts connections into its backlog and never answers.
  std::filesystem::path stalledSocket() {
    const auto path = dir() / "stalled-bus";
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0) {
      ADD_FAILURE() << "cannot listen on " << path << ": " << std::strerror(errno);
    }
    return path;
  }

  // The address of a private bus that knows no services, so none can be started.
  std::string busWithoutServices() {
    bus_.emplace(dir());
    EXPECT_TRUE(bus_->running()) << "dbus-daemon did not start";
    return bus_->address();
  }

 protected:
  void TearDown() override {
    if (listener_ >= 0) close(listener_);
    bus_.reset();
  }

 private:
  TempDir dir_;
  int listener_ = -1;
  std::optional<PrivateBus> bus_;
};

const Scenario kScenarios[] = {
    {"BusSocketMissing", [](UnreachableServiceTest& t) { return t.busAt(t.dir() / "no-such-bus"); },
     platform::KeyringFault::noBus},
    {"NoBusAddressAtAll",
     [](UnreachableServiceTest& t) {
       return std::vector<EnvChange>{{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                     {"DISPLAY", std::nullopt},
                                     {"XDG_RUNTIME_DIR", t.dir().string()}};
     },
     platform::KeyringFault::noBus},
    {"BusWithoutSecretService",
     [](UnreachableServiceTest& t) {
       return std::vector<EnvChange>{{"DBUS_SESSION_BUS_ADDRESS", t.busWithoutServices()}};
     },
     platform::KeyringFault::noService},
    {"BusThatNeverAnswers", [](UnreachableServiceTest& t) { return t.busAt(t.stalledSocket()); },
     platform::KeyringFault::noBus},
};

// The store itself answers with the defaults; the library's cached store
// keeps what is saved for the run, so the next request carries the token and
// the user id. The failed load and the eight failed writes give one error
// line, which names the cause and no secret; at exit one more line names
// the four removals still queued (the last change of each key).
TEST_P(UnreachableServiceTest, SessionOutlivesTheKeyring) {
  auto env = GetParam().prepare(*this);
  env.push_back({kProbeVariable, "unreachable"});
  const auto child = runChild({selfExecutable()}, env, kHangLimit);
  ASSERT_TRUE(child.finished) << "the store hung; output so far:\n" << child.output;
  EXPECT_EQ(child.exitCode, 0);
  std::string probeLines;
  std::vector<std::string> errorLines;
  std::istringstream lines(child.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" ERROR - ") != std::string::npos) {
      errorLines.push_back(line);
    } else {
      probeLines += line + "\n";
    }
  }
  const std::string expected = "read nothing\nsave failed\nremove failed\nstored " + serialize(kProbePlayer) +
                               "\nreads " + serialize(kProbePlayer) + "\nauthorization Bearer " + *kProbePlayer.token +
                               "\nbalance path /" + *kProbePlayer.userId + "\n";
  EXPECT_EQ(probeLines, expected);
  ASSERT_EQ(errorLines.size(), 2u) << child.output;
  const std::string cause = platform::describe(GetParam().cause);
  EXPECT_NE(errorLines[0].find("Could not read the keychain entries (" + cause + ")"), std::string::npos)
      << errorLines[0];
  // One group, of the one cause, in the credential keys' order.
  const std::string exitLine =
      "Could not make 4 keychain changes before exit: remove \"email\", remove \"password\", "
      "remove \"token\", remove \"userId\" (" +
      cause + ")";
  EXPECT_TRUE(errorLines[1].ends_with(exitLine)) << errorLines[1];
  for (const auto& line : errorLines) {
    for (const auto& secret : {*kProbePlayer.password, *kProbePlayer.token}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Unreachable, UnreachableServiceTest, ::testing::ValuesIn(kScenarios));

}  // namespace
}  // namespace tavren::test
