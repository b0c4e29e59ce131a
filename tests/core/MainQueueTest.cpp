/*
 * Tests MainQueue, a task queue run by explicit pumps. It covers per-thread FIFO order, never
 * running inline, and running tasks queued by tasks within the same pump, up to kMaxRounds rounds.
 * It also covers nested pumps, exceptions that escape tasks, the wake-up handler and runUntil with
 * its timeout. The last two exception tests rely on the shared APIEnvironment, whose isDev is
 * fixed at first read. Each one skips itself when an earlier test already fixed the other value.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/APIEnvironment.hpp"
#include "manager/LoggerManagerContract.hpp"
#include "platform/LogFacility.hpp"
#include "support/MainQueuePump.hpp"
#include "tavren/platform/MainQueue.hpp"

using tavren::platform::MainQueue;

namespace {

// Fixes the process's environment (its first read decides for the rest of
// the process) and says whether that worked.
bool fixEnvironment(tavren::Environment env) {
  auto& shared = tavren::sharedAPIEnvironment();
  shared.setApiEnvironment(env);
  // If isDev does not match the environment just set, the value was fixed earlier in the process,
  // and the caller must skip.
  return shared.isDev() == (env == tavren::Environment(tavren::Environment::DEV));
}

// Runs a queue holding two throwing tasks, after the library has made a
// logger as any use case does; what they left on stdout.
std::string outputOfEscapedExceptions() {
  const tavren::LoggerManagerContract logger;
  MainQueue queue;
  queue.async([] { throw std::runtime_error("boom"); });
  // A thrown int checks the path for exceptions that don't derive from std::exception.
  queue.async([] { throw 42; });
  ::testing::internal::CaptureStdout();
  // The capture starts only after the logger exists and the tasks are queued, so only output from
  // running them is collected.
  queue.runPending();
  tavren::platform::logFacility().flush();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

}  // namespace

// Four threads post 500 tasks each, 2000 in all. The threads may interleave in any way, but each
// thread's own tasks must run in the order it posted them.
TEST(MainQueue, KeepsFifoOrderPerThreadAndRunsEveryTaskPostedFromManyThreads) {
  MainQueue queue;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) queue.async([&seen, t, i] { seen[t].push_back(i); });
    });
  }
  for (auto& p : posters) p.join();
  EXPECT_EQ(queue.runPending(), static_cast<std::size_t>(kThreads * kPerThread));
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(seen[t][i], i);
  }
}

// Nothing runs on async. One runPending runs 1 and 2, then 3, which task 1 queued, then 4, which
// task 3 queued, and returns 4.
TEST(MainQueue, NeverRunsInlineAndRunsTasksQueuedByRunningTasksInTheSamePumpAfterTheOthers) {
  MainQueue queue;
  std::vector<int> order;
  queue.async([&] {
    order.push_back(1);
    queue.async([&] {
      order.push_back(3);
      queue.async([&] { order.push_back(4); });
    });
  });
  queue.async([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(queue.runPending(), 4u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(queue.pendingCount(), 0u);
}

// The task queues itself again each time it runs, so each pump stops after kMaxRounds runs. One
// copy stays pending, and the next pump picks it up.
TEST(MainQueue, ATaskThatQueuesItselfAgainEndsThePumpAfterTheBoundOfRounds) {
  MainQueue queue;
  int runs = 0;
  std::function<void()> again = [&] {
    ++runs;
    queue.async(again);
  };
  queue.async(again);
  EXPECT_EQ(queue.runPending(), static_cast<std::size_t>(MainQueue::kMaxRounds));
  EXPECT_EQ(runs, MainQueue::kMaxRounds);
  EXPECT_EQ(queue.pendingCount(), 1u);  // left for the next pump
  EXPECT_EQ(queue.runPending(), static_cast<std::size_t>(MainQueue::kMaxRounds));
  EXPECT_EQ(runs, 2 * MainQueue::kMaxRounds);
}

// Task 1 queues task 3 and pumps inside itself; task 2 was queued before
// task 3, so every pump, nested or not, keeps the order 1, 2, 3.
TEST(MainQueue, APumpStartedInsideATaskKeepsQueueOrder) {
  using Pump = std::function<void(MainQueue&)>;
  // Each case is a different way of pumping from inside task 1. Every one of them must run tasks 2
  // and 3 before control returns to task 1.
  const struct {
    const char* name;
    Pump pump;
  } cases[] = {
      {"runPending", [](MainQueue& q) { q.runPending(); }},
      {"runUntil", [](MainQueue& q) { q.runUntil([&q] { return q.pendingCount() == 0; }, std::chrono::seconds(5)); }},
      {"runFor", [](MainQueue& q) { q.runFor(std::chrono::milliseconds(1)); }},
      {"runPending in a task of a nested runPending",
       [](MainQueue& q) {
         q.async([&q] { q.runPending(); });  // runs after 2 and 3, finds nothing left
         q.runPending();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MainQueue queue;
    std::vector<int> order;
    queue.async([&] {
      order.push_back(1);
      queue.async([&] { order.push_back(3); });
      c.pump(queue);
      order.push_back(-1);  // back in task 1
    });
    queue.async([&] { order.push_back(2); });
    queue.runPending();
    // The -1 comes last because the nested pump runs 2 and then 3 before task 1 resumes.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, -1}));
    EXPECT_EQ(queue.pendingCount(), 0u);
  }
}

TEST(MainQueue, ANestedPumpKeepsTheBoundOfRounds) {
  MainQueue queue;
  int runs = 0;
  std::function<void()> again = [&] {
    ++runs;
    queue.async(again);
  };
  queue.async([&] {
    queue.async(again);
    queue.runPending();  // eight rounds of `again`, then back here
  });
  queue.runPending();  // this task, then seven more rounds of `again`
  // The outer pump's first round runs the outer task, and the nested pump inside it runs
  // kMaxRounds rounds of again. The outer pump then has kMaxRounds - 1 rounds left, giving 2 *
  // kMaxRounds - 1 runs and one copy still pending.
  EXPECT_EQ(runs, 2 * MainQueue::kMaxRounds - 1);
  EXPECT_EQ(queue.pendingCount(), 1u);
}

TEST(MainQueue, ThrowingTaskDoesNotStopTheQueue) {
  MainQueue queue;
  int after = 0;
  queue.async([] { throw std::runtime_error("boom"); });
  queue.async([] { throw 42; });
  queue.async([&] { ++after; });
  // Each task's exception is caught inside runPending, so the third task still runs.
  EXPECT_NO_THROW(queue.runPending());
  EXPECT_EQ(after, 1);
}

TEST(MainQueue, InProductionAnEscapedExceptionPrintsNothing) {
  if (!fixEnvironment(tavren::Environment::PROD)) GTEST_SKIP() << "an earlier test fixed this process's environment";
  EXPECT_EQ(outputOfEscapedExceptions(), "");
}

TEST(MainQueue, InDevelopmentAnEscapedExceptionIsOneErrorLineOfTheLibrary) {
  if (!fixEnvironment(tavren::Environment::DEV)) GTEST_SKIP() << "an earlier test fixed this process's environment";
  const std::string out = outputOfEscapedExceptions();
  // One ERROR line is expected per escaped exception, both labelled MainQueue.runPending(). The
  // std::exception gives its what() text, and the int gives a fixed message.
  const std::regex lines(
      R"(([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] ERROR - MainQueue\.runPending\(\) - Line: [0-9]+ - boom\n)"
      R"(([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] ERROR - MainQueue\.runPending\(\) - Line: [0-9]+ - )"
      R"(a task threw a non-standard exception\n)");
  EXPECT_TRUE(std::regex_match(out, lines)) << out;
}

TEST(MainQueue, WakeUpHandlerFiresOnlyWhenQueueWasEmpty) {
  MainQueue queue;
  std::atomic<int> wakeUps{0};
  queue.setWakeUpHandler([&] { ++wakeUps; });
  queue.async([] {});
  queue.async([] {});
  // Only an async into an empty queue calls the handler, so the second async adds nothing. The
  // same holds for a post from another thread.
  EXPECT_EQ(wakeUps.load(), 1);
  queue.runPending();
  std::thread([&] { queue.async([] {}); }).join();
  EXPECT_EQ(wakeUps.load(), 2);
  queue.runPending();

  // A task queued while the running round still holds another task is past
  // everything that round takes: it wakes the host too.
  queue.async([&] { queue.async([] {}); });
  queue.async([] {});
  EXPECT_EQ(wakeUps.load(), 3);
  queue.runPending();
  EXPECT_EQ(wakeUps.load(), 4);
}

TEST(MainQueue, RunUntilRunsTasksPostedFromAnotherThreadAndStopsAtTimeout) {
  MainQueue queue;
  std::atomic<bool> done{false};
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.async([&] { done = true; });
  });
  // runUntil pumps tasks that another thread posts while it waits, and returns true once the
  // predicate holds. The second call shows it returns false when the timeout passes first.
  EXPECT_TRUE(queue.runUntil([&] { return done.load(); }, std::chrono::seconds(10)));
  poster.join();
  EXPECT_FALSE(queue.runUntil([] { return false; }, std::chrono::milliseconds(10)));
}
