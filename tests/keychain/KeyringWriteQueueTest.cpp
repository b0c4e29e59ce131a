// The write queue of the cached store, driven by hand with made-up times:
// which write is taken when, the back-off after failures, and what a later
// change or a close does to a queued write.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/KeyringWriteQueue.hpp"

namespace tavren::test {
namespace {

using platform::KeyringFault;
using platform::KeyringWriteQueue;
using std::chrono::milliseconds;

// A fixed made-up instant one hour past the clock's epoch. The tests pass it, or times derived
// from it, to every call, so no real time passes between steps and due times compare exactly.
const KeyringWriteQueue::Clock::time_point kStart{std::chrono::hours(1)};

// Lists the queued writes in queue order as "key=value", with "(remove)" for a write without a
// value, so one comparison checks both order and contents. For example, pushing a=1, b=2 and then
// a removal of a gives {"b=2", "a=(remove)"}.
std::vector<std::string> queuedKeys(const KeyringWriteQueue& queue) {
  std::vector<std::string> keys;
  for (const auto& write : queue.writes()) keys.push_back(write.key + "=" + write.value.value_or("(remove)"));
  return keys;
}

// A second push of "a" drops its earlier write and queues the new one behind "b". That is why "b"
// is taken first even though "a" was pushed first.
TEST(KeyringWriteQueue, KeepsOnlyTheLastChangeOfAKeyInTheOrderOfTheLastChanges) {
  KeyringWriteQueue queue;
  queue.push("a", "1", kStart);
  queue.push("b", "2", kStart);
  queue.push("a", std::nullopt, kStart);
  EXPECT_EQ(queuedKeys(queue), (std::vector<std::string>{"b=2", "a=(remove)"}));
  auto first = queue.take(kStart);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->key, "b");
  EXPECT_FALSE(queue.empty()) << "a write in hand is not yet made";
  EXPECT_TRUE(queue.done());
  auto second = queue.take(kStart);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->key, "a");
  EXPECT_TRUE(queue.done());
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.nextDue(), std::nullopt);
  EXPECT_EQ(queue.take(kStart), std::nullopt);
}

// The expected waits double from 500 ms: 500, 1000, 2000, 4000, 8000, 16000. The next doubling,
// 32000, would pass 30000 ms, so from the seventh failure on every wait is 30 s.
TEST(KeyringWriteQueue, AFailedWriteWaitsADelayThatDoublesUpToTheMost) {
  const std::vector<milliseconds> delays = {milliseconds(500),   milliseconds(1000),  milliseconds(2000),
                                            milliseconds(4000),  milliseconds(8000),  milliseconds(16000),
                                            milliseconds(30000), milliseconds(30000), milliseconds(30000)};
  KeyringWriteQueue queue;
  queue.push("token", "t", kStart);
  auto now = kStart;
  // Each round takes the write at its due time, fails it at that same time, and checks it is not
  // handed out 1 ms early. now then advances to the new due time, so the waits accumulate across
  // rounds.
  for (std::size_t failure = 0; failure < delays.size(); ++failure) {
    SCOPED_TRACE(failure + 1);
    auto write = queue.take(now);
    ASSERT_TRUE(write);
    // failures counts the earlier failed tries of the write being handed out, so the first take
    // sees 0 and the ninth sees 8.
    EXPECT_EQ(write->failures, static_cast<int>(failure));
    // Before its first failure the key is not listed as failed. After that it stays listed, even
    // while it is taken for a retry.
    EXPECT_EQ(queue.failedKeys(), failure == 0 ? std::vector<std::string>{} : std::vector<std::string>{"token"});
    queue.failed(std::move(*write), KeyringFault::locked, now);
    ASSERT_EQ(queue.nextDue(), now + delays[failure]);
    EXPECT_EQ(queue.take(now + delays[failure] - milliseconds(1)), std::nullopt);
    EXPECT_TRUE(queue.allTried());
    EXPECT_EQ(queue.failedKeys(), std::vector<std::string>{"token"});
    now += delays[failure];
  }
  EXPECT_EQ(queue.writes().front().lastFault, KeyringFault::locked);
}

// Whatever the cause, a failed write stays queued to be tried again; only a
// later change of its key replaces it.
TEST(KeyringWriteQueue, AFailedWriteStaysQueuedWhateverItsCauseUnlessALaterChangeReplacedIt) {
  // Each of these five faults is tried twice: once as is, and once with a newer value of the same
  // key pushed while the old write is taken.
  const KeyringFault faults[] = {KeyringFault::noBus, KeyringFault::noService, KeyringFault::timedOut,
                                 KeyringFault::locked, KeyringFault::failed};
  for (const auto fault : faults) {
    for (const bool changedMeanwhile : {false, true}) {
      SCOPED_TRACE(std::string(platform::describe(fault)) + (changedMeanwhile ? ", changed while in hand" : ""));
      KeyringWriteQueue queue;
      queue.push("k", "old", kStart);
      auto write = queue.take(kStart);
      ASSERT_TRUE(write);
      // The old write then fails. The newer value stays queued and the key is not listed as
      // failed, because that value was never tried.
      if (changedMeanwhile) queue.push("k", "new", kStart);
      queue.failed(std::move(*write), fault, kStart);
      EXPECT_EQ(queuedKeys(queue), std::vector<std::string>{changedMeanwhile ? "k=new" : "k=old"});
      EXPECT_EQ(queue.failedKeys(), changedMeanwhile ? std::vector<std::string>{} : std::vector<std::string>{"k"});
      // Only the unchanged write keeps its fault and a due time. The back-off test expects
      // kRetryFirst to be its first wait, 500 ms.
      if (changedMeanwhile) continue;
      EXPECT_EQ(queue.writes().front().lastFault, fault);
      EXPECT_EQ(queue.nextDue(), kStart + KeyringWriteQueue::kRetryFirst);
    }
  }
}

// allTried stays false while any write is untried or taken. After both fail, the test expects "a"
// before "b" in failedKeys, although "b" was pushed and failed first.
TEST(KeyringWriteQueue, TellsWhetherEveryWriteWasTriedAndWhichFailed) {
  KeyringWriteQueue queue;
  queue.push("b", "1", kStart);
  queue.push("a", "2", kStart);
  EXPECT_FALSE(queue.allTried());
  for (int i = 0; i < 2; ++i) {
    auto write = queue.take(kStart);
    ASSERT_TRUE(write);
    EXPECT_FALSE(queue.allTried()) << "one is in hand";
    queue.failed(std::move(*write), KeyringFault::failed, kStart);
  }
  EXPECT_TRUE(queue.allTried());
  EXPECT_FALSE(queue.empty());
  EXPECT_EQ(queue.failedKeys(), (std::vector<std::string>{"a", "b"}));
  // Both writes failed at kStart, so both are due at kStart + kRetryFirst, and a take at that time
  // hands one of them out.
  auto retried = queue.take(kStart + KeyringWriteQueue::kRetryFirst);
  ASSERT_TRUE(retried);
  EXPECT_EQ(queue.failedKeys(), (std::vector<std::string>{"a", "b"})) << "the one in hand is still failed";
  EXPECT_FALSE(queue.done()) << "the other failed write is still queued";
  EXPECT_EQ(queue.failedKeys(), std::vector<std::string>{"a"});
}

// takeAtClose ignores due times: "failed" is not due until kStart + kRetryFirst, yet it comes out
// first, followed by "fresh". Failing each write again requeues it, but the loop still ends after
// two, so a write is not handed out twice at close.
TEST(KeyringWriteQueue, AtCloseEachWriteIsTakenOnceInOrderWhateverItsDueTime) {
  KeyringWriteQueue queue;
  queue.push("failed", "1", kStart);
  auto write = queue.take(kStart);
  ASSERT_TRUE(write);
  queue.failed(std::move(*write), KeyringFault::locked, kStart);  // due in kRetryFirst
  queue.push("fresh", "2", kStart);

  std::vector<std::string> taken;
  while (auto atClose = queue.takeAtClose()) {
    EXPECT_TRUE(atClose->triedAtClose);
    taken.push_back(atClose->key);
    queue.failed(std::move(*atClose), KeyringFault::timedOut, kStart);
  }
  EXPECT_EQ(taken, (std::vector<std::string>{"failed", "fresh"}));
  EXPECT_EQ(queue.writes().size(), 2u) << "writes that failed at close stay queued, to be named";
}

}  // namespace
}  // namespace tavren::test
