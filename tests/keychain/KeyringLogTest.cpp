// The cached store's error lines, built by hand: each cause once until the
// keyring works again, and the one line naming the changes not made by exit.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/KeyringLog.hpp"
#include "platform/KeyringWriteQueue.hpp"
#include "support/RecordingLogger.hpp"

namespace tavren::test {
namespace {

using platform::KeyringFault;
using platform::KeyringLog;
using platform::KeyringWriteQueue;

const KeyringWriteQueue::Clock::time_point kNow{};

// A queue holding `failed` writes, each tried once and failed with its
// fault, then saves of the `untried` keys, in the order given.
KeyringWriteQueue queueOf(const std::vector<std::pair<KeyringWriteQueue::Write, KeyringFault>>& failed,
                          const std::vector<std::string>& untried) {
  KeyringWriteQueue queue;
  for (const auto& [write, fault] : failed) {
    queue.push(write.key, write.value, kNow);
    auto taken = queue.take(kNow);
    queue.failed(std::move(*taken), fault, kNow);
  }
  for (const auto& key : untried) queue.push(key, "v", kNow);
  return queue;
}

KeyringWriteQueue::Write change(std::string key, std::optional<std::string> value) {
  KeyringWriteQueue::Write write;
  write.key = std::move(key);
  write.value = std::move(value);
  return write;
}
KeyringWriteQueue::Write save(std::string key) { return change(std::move(key), "secret"); }
KeyringWriteQueue::Write removal(std::string key) { return change(std::move(key), std::nullopt); }

TEST(KeyringLog, PostsEachCauseOnceUntilTheKeyringWorksAgain) {
  auto logger = std::make_shared<RecordingLogger>();
  KeyringLog log(logger);
  log.post(log.loadFailed(KeyringFault::locked));
  log.post(log.writeFailed(save("token"), KeyringFault::locked));
  log.post(log.writeFailed(removal("email"), KeyringFault::timedOut));
  log.post(log.writeFailed(save("token"), KeyringFault::timedOut));
  log.worked();
  log.post(log.writeFailed(save("token"), KeyringFault::locked));
  const std::vector<LogLine> expected = {
      {"error", "CachedSecureStore.load()", 91, "Could not read the keychain entries (the keychain is locked)"},
      {"error", "CachedSecureStore.write(key:)", 185,
       "Could not remove the keychain entry \"email\" (the Secret Service did not answer in time)"},
      {"error", "CachedSecureStore.write(key:)", 185,
       "Could not save the keychain entry \"token\" (the keychain is locked)"},
  };
  EXPECT_EQ(logger->lines, expected);
}

TEST(KeyringLog, NamesTheChangesNotMadeByExitInOneLineWithoutValues) {
  struct Case {
    const char* name;
    KeyringWriteQueue queue;
    std::optional<std::string> line;
  };
  const std::vector<Case> cases = {
      {"nothing left", queueOf({}, {}), std::nullopt},
      {"one never tried", queueOf({}, {"token"}),
       "Could not make 1 keychain change before exit: save \"token\" (not tried in time)"},
      {"every cause named, the keyring not reached at all among them",
       queueOf({{save("email"), KeyringFault::noBus},
                {removal("token"), KeyringFault::noService},
                {save("userId"), KeyringFault::noBus}},
               {}),
       "Could not make 3 keychain changes before exit: save \"email\", save \"userId\" (no session bus could be "
       "reached); remove \"token\" (no Secret Service on the session bus)"},
      // Queued and tried in another order than the line's: causes in
      // KeyringFault's order, then the untried; in each group the credential
      // keys in their table's order, then other keys by name.
      {"failed by cause, then untried, each in a fixed order",
       queueOf({{save("userId"), KeyringFault::locked},
                {save("theme"), KeyringFault::timedOut},
                {removal("token"), KeyringFault::timedOut},
                {save("avatar"), KeyringFault::locked},
                {removal("email"), KeyringFault::locked}},
               {"zone", "password", "locale"}),
       "Could not make 8 keychain changes before exit: remove \"token\", save \"theme\" (the Secret Service did not "
       "answer in time); remove \"email\", save \"userId\", save \"avatar\" (the keychain is locked); save "
       "\"password\", save \"locale\", save \"zone\" (not tried in time)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto line = KeyringLog::unmade(c.queue);
    ASSERT_EQ(line.has_value(), c.line.has_value());
    if (!line) continue;
    EXPECT_EQ(line->text, *c.line);
    EXPECT_EQ(line->function, std::string("CachedSecureStore.close()"));
    EXPECT_EQ(line->line, 270);
  }
}

}  // namespace
}  // namespace tavren::test
