// The library's cached store over a real Secret Service (run under
// scripts/with-keyring): writes that reach the keyring in
// order and across processes, a keyring that refuses a write or is locked,
// what is reported at exit, and a frozen keyring daemon that must not hold
// up the main queue.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.hpp"
#include "Credentials.hpp"
#include "DirectKeyring.hpp"
#include "KeyringControl.hpp"
#include "StoreProbe.hpp"
#include "core/APIEnvironment.hpp"
#include "core/Environment.hpp"
#include "manager/PreferenceData.hpp"
#include "platform/CachedSecureStore.hpp"
#include "platform/HttpClient.hpp"
#include "platform/SecretServiceStore.hpp"
#include "support/LoopbackBackend.hpp"
#include "support/MainQueuePump.hpp"
#include "support/RecordingLogger.hpp"
#include "tavren/facade/Tavren.hpp"
#include "tavren/usecases/GameUseCase.hpp"
#include "tavren/usecases/PlayerUseCase.hpp"

namespace tavren::test {
namespace {

constexpr auto kFlushLimit = std::chrono::seconds(15);

// Passes calls on to the Secret Service, counting each key's write attempts;
// refuses every write of one key; holds writes back while told to.
class KeyringSpy final : public platform::KeyringBackend {
 public:
  explicit KeyringSpy(std::optional<std::string> refused = std::nullopt) : refused_(std::move(refused)) {}
  Loaded loadAll(std::chrono::milliseconds bound) override { return keyring_.loadAll(bound); }
  platform::KeyringFault write(const std::string& key, const std::optional<std::string>& value,
                               std::chrono::milliseconds bound) override {
    {
      std::unique_lock lock(mutex_);
      ++attempts_[key];
      changed_.wait_for(lock, std::chrono::seconds(30), [this] { return !held_; });
      ++inside_;
    }
    const auto fault = key == refused_ ? platform::KeyringFault::failed : keyring_.write(key, value, bound);
    {
      std::lock_guard lock(mutex_);
      --inside_;
    }
    changed_.notify_all();
    return fault;
  }
  // Holding waits for a write already under way to end.
  void hold(bool held) {
    std::unique_lock lock(mutex_);
    held_ = held;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(30), [this] { return !held_ || inside_ == 0; });
  }
  int attempts(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = attempts_.find(key);
    return it == attempts_.end() ? 0 : it->second;
  }

 private:
  std::optional<std::string> refused_;
  platform::SecretServiceStore keyring_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int inside_ = 0;
  std::map<std::string, int> attempts_;
};

// Never answers: each write takes its whole bound, then times out.
class StalledBackend final : public platform::KeyringBackend {
 public:
  Loaded loadAll(std::chrono::milliseconds) override { return {}; }
  platform::KeyringFault write(const std::string&, const std::optional<std::string>&,
                               std::chrono::milliseconds bound) override {
    std::this_thread::sleep_for(bound);
    return platform::KeyringFault::timedOut;
  }
};

// Waits (bounded) for a condition another thread makes true.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

const std::vector<std::string> kCredentialKeys = {PreferenceData::kEmailKey, PreferenceData::kPasswordKey,
                                                  PreferenceData::kTokenKey, PreferenceData::kUserIdKey};

void expectNoSecret(const std::string& text, const Credentials& credentials) {
  for (const auto& secret : {credentials.password, credentials.token}) {
    if (secret) {
      EXPECT_EQ(text.find(*secret), std::string::npos) << text;
    }
  }
}

std::shared_ptr<platform::CachedSecureStore> cachedKeyring(
    std::shared_ptr<platform::KeyringBackend> backend = std::make_shared<platform::SecretServiceStore>(),
    std::shared_ptr<RecordingLogger> log = std::make_shared<RecordingLogger>()) {
  return std::make_shared<platform::CachedSecureStore>(std::move(backend), std::move(log));
}

const Credentials kPreviousPlayer{"old@tavren.example", "old-secret", "old-token", "41"};

class CachedSecureStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A cached store an earlier test left installed makes its last writes now.
    platform::installSecureStore(std::make_shared<platform::MemorySecureStore>());
    putCredentials(keyring_, {});
    ASSERT_EQ(storedCredentials(keyring_), Credentials{}) << "no usable Secret Service: run under scripts/with-keyring";
  }

  // Reads and writes the keyring directly.
  DirectKeyring keyring_;
};

struct Step {
  std::string key;
  std::optional<std::string> value;  // none: remove
};

struct SequenceCase {
  const char* name;
  std::optional<std::string> before;  // in the keyring before the steps
  std::vector<Step> steps;
  std::optional<std::string> after;
};

TEST_F(CachedSecureStoreTest, ChangesReachTheKeyringInTheOrderMade) {
  const std::vector<SequenceCase> cases = {
      {"removal then save ends with the save", "old", {{"token", std::nullopt}, {"token", "new"}}, "new"},
      {"save then removal ends removed", "old", {{"token", "new"}, {"token", std::nullopt}}, std::nullopt},
      {"the last of several saves wins", std::nullopt, {{"token", "1"}, {"token", "2"}, {"token", "3"}}, "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) {
      ASSERT_TRUE(keyring_.save("token", *c.before));
    } else {
      ASSERT_TRUE(keyring_.remove("token"));
    }
    auto store = cachedKeyring();
    for (const auto& step : c.steps) {
      EXPECT_TRUE(step.value ? store->save(step.key, *step.value) : store->remove(step.key));
    }
    EXPECT_EQ(store->read("token"), c.after);
    ASSERT_TRUE(store->flush(kFlushLimit));
    EXPECT_EQ(keyring_.read("token"), c.after);
    EXPECT_EQ(cachedKeyring()->read("token"), c.after) << "a fresh cache loads what was written";
  }
}

TEST_F(CachedSecureStoreTest, ARefusedWriteKeepsTheOthersAndTheValueInMemory) {
  putCredentials(keyring_, kPreviousPlayer);
  auto log = std::make_shared<RecordingLogger>();
  auto spy = std::make_shared<KeyringSpy>("token");
  auto store = cachedKeyring(spy, log);
  platform::installSecureStore(store);
  PreferenceData().saveCredentials("new@tavren.example", "new-secret", "new-token", "42");
  ASSERT_TRUE(store->flush(kFlushLimit));

  EXPECT_EQ(storedCredentials(keyring_), (Credentials{"new@tavren.example", "new-secret", "old-token", "42"}));
  EXPECT_EQ(readCredentials(), (Credentials{"new@tavren.example", "new-secret", "new-token", "42"}));
  EXPECT_EQ(store->failedKeys(), std::vector<std::string>{"token"});
  // Tried again, and still refused without another line.
  EXPECT_TRUE(eventually([&] { return spy->attempts("token") >= 2; }, std::chrono::seconds(15)));
  store->close();
  ASSERT_EQ(log->lines.size(), 2u);
  EXPECT_EQ(log->lines[0].level, "error");
  EXPECT_NE(log->lines[0].message.find("\"token\""), std::string::npos) << log->lines[0];
  EXPECT_EQ(log->lines[1].level, "error");
  EXPECT_EQ(log->lines[1].message, "Could not make 1 keychain change before exit: save \"token\" (" +
                                       std::string(platform::describe(platform::KeyringFault::failed)) + ")");
  for (const auto& line : log->lines) EXPECT_EQ(line.message.find("new-token"), std::string::npos) << line;
}

// The exit bound ran out with writes still queued: the one tried is named
// with its cause, the others as not tried.
TEST(CachedSecureStoreExitTest, WritesLeftWhenTheExitBoundRunsOutAreNamed) {
  auto log = std::make_shared<RecordingLogger>();
  auto store = cachedKeyring(std::make_shared<StalledBackend>(), log);
  for (const auto& key : kCredentialKeys) store->save(key, "secret of " + key);
  store->close();
  ASSERT_EQ(log->lines.size(), 1u);
  EXPECT_EQ(log->lines[0].level, "error");
  EXPECT_EQ(log->lines[0].message, "Could not make 4 keychain changes before exit: save \"email\" (" +
                                       std::string(platform::describe(platform::KeyringFault::timedOut)) +
                                       "); save \"password\", save \"token\", save \"userId\" (not tried in time)");
}

struct ProcessCase {
  const char* probe;
  Credentials before;
  Credentials after;
};

// A child changes the credentials through the library's own store and
// returns from main at once; what it queued is written at exit, and the
// next process reads it.
TEST_F(CachedSecureStoreTest, AChangeMadeJustBeforeExitIsReadByTheNextProcess) {
  const std::vector<ProcessCase> cases = {
      {"log-in", kPreviousPlayer, kProbePlayer},
      {"log-out", kPreviousPlayer, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.probe);
    putCredentials(keyring_, c.before);
    const auto changer = runChild({selfExecutable()}, {{kProbeVariable, c.probe}}, std::chrono::seconds(30));
    ASSERT_TRUE(changer.finished);
    ASSERT_EQ(changer.exitCode, 0) << changer.output;
    EXPECT_EQ(storedCredentials(keyring_), c.after);

    const auto reader = probeCredentialsInChild();
    ASSERT_TRUE(reader.run.finished);
    ASSERT_EQ(reader.run.exitCode, 0) << reader.run.output;
    EXPECT_EQ(reader.storedLine, "stored " + serialize(c.after));
    EXPECT_EQ(reader.readsLine, "reads " + serialize(expectedReads(c.after)));
  }
}

class LockedKeyringTest : public CachedSecureStoreTest {
 protected:
  void TearDown() override { EXPECT_TRUE(unlockDefaultCollection()); }
};

struct LockedCase {
  const char* name;
  bool (*lock)();
  std::function<void()> change;
  Credentials after;
};

void logOut() { PreferenceData().removeCredentials(); }
void logIn() {
  PreferenceData().saveCredentials(kProbePlayer.email, kProbePlayer.password, kProbePlayer.token, kProbePlayer.userId);
}

// A change made while the collection is locked (by a lock, or because the
// daemon was replaced by a new, locked one) is reported failed and kept; it
// is tried again while the keyring stays locked, and made once it is
// unlocked. One error line tells the cause.
TEST_F(LockedKeyringTest, AChangeRefusedByALockedCollectionIsMadeOnceUnlocked) {
  const std::vector<LockedCase> cases = {
      {"collection locked, log-out", lockDefaultCollection, logOut, {}},
      {"collection locked, log-in", lockDefaultCollection, logIn, kProbePlayer},
      {"daemon replaced, log-out", replaceDaemon, logOut, {}},
      {"daemon replaced, log-in", replaceDaemon, logIn, kProbePlayer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    putCredentials(keyring_, kPreviousPlayer);
    auto log = std::make_shared<RecordingLogger>();
    auto spy = std::make_shared<KeyringSpy>();
    auto store = cachedKeyring(spy, log);
    platform::installSecureStore(store);
    ASSERT_EQ(readCredentials(), expectedReads(kPreviousPlayer));  // loaded while open
    ASSERT_TRUE(c.lock());

    c.change();
    ASSERT_TRUE(store->flush(kFlushLimit));
    EXPECT_EQ(store->failedKeys(), kCredentialKeys);
    EXPECT_EQ(readCredentials(), expectedReads(c.after));
    ASSERT_TRUE(eventually([&] { return spy->attempts("userId") >= 2; }, std::chrono::seconds(15)));
    EXPECT_EQ(store->failedKeys(), kCredentialKeys) << "done while the collection was still locked";

    // Nothing was changed while locked. (Writes wait meanwhile: a daemon
    // that loaded the keyring locked re-reads its items as it is unlocked.)
    spy->hold(true);
    ASSERT_TRUE(unlockDefaultCollection());
    EXPECT_TRUE(eventually([&] { return storedCredentials(keyring_) == kPreviousPlayer; }, std::chrono::seconds(15)));
    spy->hold(false);
    ASSERT_TRUE(store->waitUntilWritten(platform::CachedSecureStore::kRetryMost + kFlushLimit));
    EXPECT_EQ(store->failedKeys(), std::vector<std::string>{});
    EXPECT_EQ(storedCredentials(keyring_), c.after);
    store->close();
    ASSERT_EQ(log->lines.size(), 1u) << ::testing::PrintToString(log->lines);
    EXPECT_NE(log->lines[0].message.find(platform::describe(platform::KeyringFault::locked)), std::string::npos)
        << log->lines[0];
    expectNoSecret(log->lines[0].message, kPreviousPlayer);
    expectNoSecret(log->lines[0].message, kProbePlayer);
  }
}

// A log-out the locked keyring refused is not reported as done: at exit one
// line names each removal not made, and no value.
TEST_F(LockedKeyringTest, ChangesNotMadeByExitAreNamedInOneLine) {
  putCredentials(keyring_, kPreviousPlayer);
  const auto child = runChild({selfExecutable()}, {{kProbeVariable, "locked-log-out"}}, std::chrono::seconds(30));
  ASSERT_TRUE(child.finished);
  ASSERT_EQ(child.exitCode, 0) << child.output;
  std::vector<std::string> exitLines;
  for (const auto& line : errorLines(child.output)) {
    expectNoSecret(line, kPreviousPlayer);
    if (line.find("before exit") != std::string::npos) exitLines.push_back(line);
  }
  ASSERT_EQ(exitLines.size(), 1u) << child.output;
  for (const auto& key : kCredentialKeys) {
    EXPECT_NE(exitLines[0].find("remove \"" + key + "\""), std::string::npos) << exitLines[0];
  }

  ASSERT_TRUE(unlockDefaultCollection());
  EXPECT_EQ(storedCredentials(keyring_), kPreviousPlayer);
}

// Stops a process for its lifetime.
class Stopped {
 public:
  explicit Stopped(pid_t pid) : pid_(pid) { stopped_ = pid_ > 0 && kill(pid_, SIGSTOP) == 0; }
  ~Stopped() { resume(); }
  Stopped(const Stopped&) = delete;
  Stopped& operator=(const Stopped&) = delete;
  bool stopped() const { return stopped_; }
  void resume() {
    if (stopped_) kill(pid_, SIGCONT);
    stopped_ = false;
  }

 private:
  pid_t pid_;
  bool stopped_ = false;
};

class FrozenKeyringTest : public CachedSecureStoreTest {
 protected:
  void SetUp() override {
    CachedSecureStoreTest::SetUp();
    sharedAPIEnvironment().setApiEnvironment(Environment::DEV);
    backend_ = std::make_unique<LoopbackBackend>();
    backend_->routeClient();
    const std::string& url = Environment(Environment::DEV).rawValue();
    const std::string base = url.substr(url.find('/', url.find("://") + 3));
    ScriptedReply logIn;
    logIn.body = R"({"result":{"token":"fresh-token","player":{"id":"1042","email":"jane@example.com"}}})";
    backend_->reply("POST", base + "/login", logIn);
    ScriptedReply games;
    games.body = R"({"result":[{"id":1,"slug":"first"}]})";
    backend_->reply("GET", base + "/list_games", games);
    Tavren::instance().setPlayer(nullptr);
    Tavren::instance().setArcade(nullptr);
  }

  void TearDown() override {
    backend_.reset();
    pumpUntil([] { return platform::HttpClient::shared().inFlight() == 0; }, std::chrono::seconds(30));
    drainMainQueue();
    platform::HttpClient::setTestOptions({});
    Tavren::instance().setPlayer(nullptr);
    Tavren::instance().setArcade(nullptr);
  }

  std::unique_ptr<LoopbackBackend> backend_;
};

// Once the entries are loaded, a log-in answer and a page request are handled
// while the daemon is stopped, long before the store's bound; the writes
// queued meanwhile reach the keyring once it runs again.
TEST_F(FrozenKeyringTest, AStoppedDaemonDoesNotHoldUpTheMainQueue) {
  auto store = cachedKeyring();
  platform::installSecureStore(store);
  ASSERT_EQ(store->read("token"), std::nullopt);  // loads the entries
  constexpr auto kWellUnderTheBound = std::chrono::milliseconds(2000);
  static_assert(kWellUnderTheBound < platform::SecretServiceStore::kOperationBound);

  auto& sdk = Tavren::instance();
  auto owner = std::make_shared<int>(0);
  int pages = 0;
  sdk.arcade()->gameList()->observe(owner, [&pages](const GameListValue& value) {
    if (value.isSuccess() && value.value()) ++pages;
  });
  drainMainQueue();

  Stopped daemon(secretServicePid());
  ASSERT_TRUE(daemon.stopped()) << "could not stop the keyring daemon";
  bool answered = false;
  sdk.player()->logIn("jane@example.com", "typed-pw", [&answered](const std::function<void()>& inner) {
    inner();
    answered = true;
  });
  EXPECT_TRUE(pumpUntil([&] { return answered; }, kWellUnderTheBound)) << "log-in answer held up";
  const int pagesBefore = pages;
  sdk.downloadMoreGameList();
  EXPECT_TRUE(pumpUntil([&] { return pages > pagesBefore; }, kWellUnderTheBound)) << "page held up";
  EXPECT_TRUE(daemon.stopped());
  daemon.resume();

  const auto requests = backend_->requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().header("Authorization"), std::optional<std::string>("Bearer fresh-token"));
  ASSERT_TRUE(store->flush(kFlushLimit));
  EXPECT_EQ(storedCredentials(keyring_), (Credentials{"jane@example.com", "typed-pw", "fresh-token", "1042"}));
}

}  // namespace
}  // namespace tavren::test
