// A log-in made while the keyring cannot be used, for each cause: what it
// saves is kept, tried again, and reaches the keyring once it can be used
// while the process runs; a process that exits first names, at exit, the
// changes not made. Each cause is posted once. The library's store runs in a
// child process (GLib keeps one session bus per process), which the test
// drives step by step. Run under scripts/with-keyring.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "ChildProcess.hpp"
#include "Credentials.hpp"
#include "DirectKeyring.hpp"
#include "KeyringControl.hpp"
#include "PrivateBus.hpp"
#include "StoreProbe.hpp"
#include "platform/KeyringBackend.hpp"

namespace tavren::test {
namespace {

using platform::KeyringFault;

const Credentials kPreviousPlayer{"old@tavren.example", "old-secret", "old-token", "41"};
// What the child prints once each of the log-in's writes was tried and failed.
constexpr const char* kAllFailed = "failed email,password,token,userId";

class KeyringOutageTest;

struct Outage {
  const char* name;
  KeyringFault cause;  // named by the error lines
  // The child's environment, made before it starts.
  std::function<std::vector<EnvChange>(KeyringOutageTest&)> environment;
  // Takes the keyring away once the child has loaded the entries.
  std::function<bool(KeyringOutageTest&)> cutOff;
  // Makes the keyring usable again.
  std::function<bool(KeyringOutageTest&)> restore;
  // The keyring made usable is a fresh one on a bus of the test's own, not
  // the one scripts/with-keyring started.
  bool ownKeyring;
};

// Names the case in test names ("...NamesTheChangesNotMade/LockedCollection").
void PrintTo(const Outage& outage, std::ostream* out) { *out << outage.name; }

bool printed(const std::string& output, const std::string& wanted) {
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line == wanted) return true;
  }
  return false;
}

class KeyringOutageTest : public ::testing::TestWithParam<Outage> {
 public:
  // No session bus address, and none to be found where GLib looks when
  // there is none ($XDG_RUNTIME_DIR/bus; no X display to start one for).
  std::vector<EnvChange> noBusAddress() {
    std::filesystem::create_directory(runtimeDir());
    return {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"DISPLAY", std::nullopt},
            {"XDG_RUNTIME_DIR", runtimeDir().string()}};
  }

  // Puts the test's session bus where the child looks for one.
  bool linkSessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string prefix = "unix:path=";
    const std::string text = address ? address : "";
    if (text.rfind(prefix, 0) != 0) return false;
    std::error_code error;
    std::filesystem::create_symlink(text.substr(prefix.size(), text.find(',') - prefix.size()), runtimeDir() / "bus",
                                    error);
    return !error;
  }

  std::vector<EnvChange> busWithoutServices() {
    bus_.emplace(dir_.path());
    if (!bus_->running()) return {};
    return {{"DBUS_SESSION_BUS_ADDRESS", bus_->address()}};
  }

  // A keyring daemon of its own on the bus that had none.
  bool startKeyring() {
    keyring_.emplace(bus_->address(), dir_.path() / "keyring");
    return keyring_->ready(std::chrono::seconds(30));
  }

  // The test's side of the child's steps.
  void signalStep(const char* step) const { std::ofstream(signals() / step) << step; }
  bool awaitStep(const char* step) const {
    for (int i = 0; i < 1500; ++i) {
      if (std::filesystem::exists(signals() / step)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Runs `probe` in a child with the case's environment, in the background.
  std::future<ChildRun> startProbe(const char* probe) {
    std::filesystem::create_directory(signals());
    auto env = env_;
    env.push_back({kProbeVariable, probe});
    env.push_back({kSignalDirVariable, signals().string()});
    return std::async(std::launch::async,
                      [env] { return runChild({selfExecutable()}, env, std::chrono::seconds(150)); });
  }

  // What the keyring made usable holds, as a new process with the case's
  // environment reads it. (Asked here, libsecret would meet a daemon
  // replaced since this process last used it.)
  Credentials held() {
    const auto probe = probeCredentialsInChild(env_);
    const std::string prefix = "stored ";
    EXPECT_EQ(probe.storedLine.rfind(prefix, 0), 0u) << probe.run.output;
    return parseCredentials(probe.storedLine.substr(std::min(prefix.size(), probe.storedLine.size())));
  }
  // What it held before the child's log-in.
  Credentials before() const { return GetParam().ownKeyring ? Credentials{} : kPreviousPlayer; }

 protected:
  void SetUp() override {
    putCredentials(direct_, kPreviousPlayer);
    ASSERT_EQ(storedCredentials(direct_), kPreviousPlayer)
        << "no usable Secret Service: run under scripts/with-keyring";
    env_ = GetParam().environment(*this);
  }

  void TearDown() override {
    // A case that failed half-way may leave the test keyring locked.
    if (GetParam().cause == KeyringFault::locked) unlockDefaultCollection();
  }

 private:
  std::filesystem::path runtimeDir() const { return dir_.path() / "run"; }
  std::filesystem::path signals() const { return dir_.path() / "signals"; }

  TempDir dir_;
  DirectKeyring direct_;
  std::vector<EnvChange> env_;
  std::optional<PrivateBus> bus_;
  std::optional<KeyringDaemon> keyring_;
};

bool nothing(KeyringOutageTest&) { return true; }
bool unlock(KeyringOutageTest&) { return unlockDefaultCollection(); }

const Outage kOutages[] = {
    {"NoSessionBus", KeyringFault::noBus, [](KeyringOutageTest& t) { return t.noBusAddress(); }, nothing,
     [](KeyringOutageTest& t) { return t.linkSessionBus(); }, false},
    {"BusWithoutSecretService", KeyringFault::noService, [](KeyringOutageTest& t) { return t.busWithoutServices(); },
     nothing, [](KeyringOutageTest& t) { return t.startKeyring(); }, true},
    {"LockedCollection", KeyringFault::locked, [](KeyringOutageTest&) { return std::vector<EnvChange>{}; },
     [](KeyringOutageTest&) { return lockDefaultCollection(); }, unlock, false},
    // The daemon the bus starts in place of a killed one opens the keyring locked.
    {"DaemonReplaced", KeyringFault::locked, [](KeyringOutageTest&) { return std::vector<EnvChange>{}; },
     [](KeyringOutageTest&) { return replaceDaemon(); }, unlock, false},
};

void expectNoSecret(const std::string& line) {
  for (const auto& secret :
       {*kProbePlayer.password, *kProbePlayer.token, *kPreviousPlayer.password, *kPreviousPlayer.token}) {
    EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

// The log-in is kept and tried again while the keyring cannot be used, and
// reaches it once it can; one error line names the cause, and nothing is
// left to name at exit.
TEST_P(KeyringOutageTest, ALogInMadeMeanwhileReachesTheKeyringOnceItIsBack) {
  const Outage& outage = GetParam();
  auto child = startProbe("log-in-and-wait");
  ASSERT_TRUE(awaitStep("loaded"));
  ASSERT_TRUE(outage.cutOff(*this));
  signalStep("go");
  ASSERT_TRUE(awaitStep("tried"));
  ASSERT_TRUE(outage.restore(*this));
  const ChildRun run = child.get();
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(printed(run.output, kAllFailed)) << run.output;
  EXPECT_TRUE(printed(run.output, "written")) << run.output;
  const auto errors = errorLines(run.output);
  ASSERT_EQ(errors.size(), 1u) << run.output;
  EXPECT_NE(errors[0].find(std::string("(") + platform::describe(outage.cause) + ")"), std::string::npos) << errors[0];
  expectNoSecret(errors[0]);
  EXPECT_EQ(held(), kProbePlayer);
}

// A process that exits while the keyring cannot be used made none of the
// log-in's changes: after the one line naming the cause, the exit line names
// each of them by key, and no value.
TEST_P(KeyringOutageTest, AProcessThatExitsMeanwhileNamesTheChangesNotMade) {
  const Outage& outage = GetParam();
  auto child = startProbe("log-in-and-exit");
  ASSERT_TRUE(awaitStep("loaded"));
  ASSERT_TRUE(outage.cutOff(*this));
  signalStep("go");
  const ChildRun run = child.get();
  ASSERT_TRUE(outage.restore(*this));
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(printed(run.output, kAllFailed)) << run.output;
  const std::string cause = platform::describe(outage.cause);
  const auto errors = errorLines(run.output);
  ASSERT_EQ(errors.size(), 2u) << run.output;
  EXPECT_NE(errors[0].find("(" + cause + ")"), std::string::npos) << errors[0];
  // One group, of the one cause, in the credential keys' order.
  const std::string exitLine =
      "Could not make 4 keychain changes before exit: save \"email\", save \"password\", "
      "save \"token\", save \"userId\" (" +
      cause + ")";
  EXPECT_TRUE(errors[1].ends_with(exitLine)) << errors[1];
  for (const auto& line : errors) expectNoSecret(line);
  EXPECT_EQ(held(), before());
}

INSTANTIATE_TEST_SUITE_P(Causes, KeyringOutageTest, ::testing::ValuesIn(kOutages));

}  // namespace
}  // namespace tavren::test
