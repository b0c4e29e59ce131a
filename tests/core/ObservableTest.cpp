#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "support/MainQueuePump.hpp"
#include "tavren/core/Observable.hpp"

using tavren::Observable;
using tavren::test::drainMainQueue;

namespace {

struct Recorder {
  std::vector<int> calls;
};

class ObservableTest : public ::testing::Test {
 protected:
  void SetUp() override { drainMainQueue(); }
  std::shared_ptr<Recorder> a = std::make_shared<Recorder>();
  std::shared_ptr<Recorder> b = std::make_shared<Recorder>();
};

// Only make() creates one, so every observable is owned by a shared_ptr.
static_assert(!std::is_constructible_v<Observable<int>, int>);
static_assert(!std::is_default_constructible_v<Observable<int>>);

}  // namespace

TEST_F(ObservableTest, FirstCallCarriesValueCurrentWhenItRuns) {
  auto value = Observable<int>::make(1);
  value->observe(a, [r = a.get()](const int& v) { r->calls.push_back(v); });
  EXPECT_TRUE(a->calls.empty());
  value->setValue(5);
  drainMainQueue();
  // First call and the assignment's call both read 5 when they run.
  EXPECT_EQ(a->calls, (std::vector<int>{5, 5}));
}

TEST_F(ObservableTest, TwoAssignmentsBeforeTheQueueRunsNotifyTwiceWithTheSecondValue) {
  auto value = Observable<int>::make(0);
  value->observe(a, [r = a.get()](const int& v) { r->calls.push_back(v); });
  value->observe(b, [r = b.get()](const int& v) { r->calls.push_back(v); });
  drainMainQueue();
  value->setValue(1);
  value->setValue(2);
  drainMainQueue();
  EXPECT_EQ(a->calls, (std::vector<int>{0, 2, 2}));
  EXPECT_EQ(b->calls, (std::vector<int>{0, 2, 2}));
}

TEST_F(ObservableTest, EqualValueNotifiesAgainAndInPlaceChangeNotifiesOnce) {
  auto value = Observable<std::vector<int>>::make({});
  int calls = 0;
  value->observe(a, [&](const std::vector<int>&) { ++calls; });
  drainMainQueue();
  value->setValue({});
  value->modify([](std::vector<int>& v) {
    v.push_back(1);
    v.push_back(2);
  });
  drainMainQueue();
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(value->value(), (std::vector<int>{1, 2}));
  EXPECT_THROW(value->modify([](std::vector<int>&) { throw std::runtime_error("abandoned"); }), std::runtime_error);
  EXPECT_EQ(drainMainQueue(), 0u);
}

TEST_F(ObservableTest, ModifyMayUseItsOwnObservableAndItsChangeIsStoredLast) {
  auto value = Observable<int>::make(1);
  value->observe(a, [r = a.get()](const int& v) { r->calls.push_back(v); });
  drainMainQueue();
  a->calls.clear();

  value->modify([&](int& v) {
    const int read = value->value();
    value->observe(b, [r = b.get()](const int& w) { r->calls.push_back(w); });
    value->setValue(read + 10);  // overwritten when the change is stored
    value->remove(std::make_shared<int>(0));
    v = read * 5;
  });
  EXPECT_EQ(value->value(), 5);
  drainMainQueue();
  // a: the inner assignment and the change; b: its first call too. Every
  // call reads the stored change.
  EXPECT_EQ(a->calls, (std::vector<int>{5, 5}));
  EXPECT_EQ(b->calls, (std::vector<int>{5, 5, 5}));
}

TEST_F(ObservableTest, DestroyedObserverIsNeverCalledAgain) {
  auto value = Observable<int>::make(0);
  int calls = 0;
  auto temporary = std::make_shared<int>(0);
  value->observe(temporary, [&](const int&) { ++calls; });
  drainMainQueue();
  EXPECT_EQ(calls, 1);
  value->setValue(1);
  temporary.reset();  // destroyed while a notification is queued
  drainMainQueue();
  value->setValue(2);
  drainMainQueue();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(value->observerCount(), 0u);
}

TEST_F(ObservableTest, RemoveDropsEveryEntryOfThatObserverOnly) {
  auto value = Observable<int>::make(0);
  for (int i = 0; i < 3; ++i) value->observe(a, [r = a.get()](const int& v) { r->calls.push_back(v); });
  value->observe(b, [r = b.get()](const int& v) { r->calls.push_back(v); });
  drainMainQueue();
  value->remove(std::make_shared<int>(7));  // never registered: nothing changes
  EXPECT_EQ(value->observerCount(), 4u);
  value->remove(a);
  EXPECT_EQ(value->observerCount(), 1u);
  value->setValue(9);
  drainMainQueue();
  EXPECT_EQ(a->calls, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(b->calls, (std::vector<int>{0, 9}));
}

TEST_F(ObservableTest, NotificationUsesSnapshotAndNoObserversQueuesNothing) {
  auto value = Observable<std::optional<std::string>>::make(std::nullopt);
  value->setValue("x");
  EXPECT_EQ(drainMainQueue(), 0u);
  std::vector<std::optional<std::string>> seen;
  value->observe(a, [&](const std::optional<std::string>& v) {
    seen.push_back(v);
    if (seen.size() == 1) value->observe(b, [&](const std::optional<std::string>& w) { seen.push_back(w); });
  });
  drainMainQueue();  // a's first call registers b, whose first call follows
  EXPECT_EQ(seen.size(), 2u);
  value->setValue(std::nullopt);
  drainMainQueue();
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen.back(), std::nullopt);
}

TEST_F(ObservableTest, QueuedTaskKeepsObservableAlive) {
  int received = 0;
  {
    auto value = Observable<int>::make(3);
    value->observe(a, [&](const int& v) { received = v; });
  }
  drainMainQueue();
  EXPECT_EQ(received, 3);
}

TEST_F(ObservableTest, OwnerReleasedOnAnotherThreadDuringItsBlockLivesUntilTheBlockReturns) {
  struct Owner {
    explicit Owner(bool* destroyed) : destroyed(destroyed) {}
    ~Owner() { *destroyed = true; }
    bool* destroyed;
    int calls = 0;
  };
  bool destroyed = false;
  bool destroyedDuringBlock = true;
  // Allocated apart from its counts, so a use after the release is a use after free.
  std::shared_ptr<Owner> owner(new Owner(&destroyed));
  auto value = Observable<int>::make(1);
  value->observe(owner, [&, self = owner.get()](const int&) {
    // The last outside reference goes, on another thread, while the block runs.
    std::thread([last = std::move(owner)]() mutable { last.reset(); }).join();
    destroyedDuringBlock = destroyed;
    ++self->calls;  // the block still uses its owner
  });
  EXPECT_EQ(drainMainQueue(), 1u);
  EXPECT_FALSE(destroyedDuringBlock);
  EXPECT_TRUE(destroyed);  // released when the block returned
  EXPECT_EQ(value->observerCount(), 0u);
}

namespace {

// Counts the copies made of it; moves are free.
struct Counted {
  explicit Counted(int* copies) : copies(copies) {}
  Counted(const Counted& other) : copies(other.copies) { ++*copies; }
  Counted(Counted&&) = default;
  Counted& operator=(const Counted& other) {
    copies = other.copies;
    ++*copies;
    return *this;
  }
  Counted& operator=(Counted&&) = default;
  int* copies;
};

}  // namespace

TEST_F(ObservableTest, AssignedValueReachesEveryObserverWithoutACopy) {
  int copies = 0;
  auto value = Observable<Counted>::make(Counted(&copies));
  std::vector<const Counted*> seen;
  value->observe(a, [&](const Counted& v) { seen.push_back(&v); });
  value->observe(b, [&](const Counted& v) { seen.push_back(&v); });
  drainMainQueue();
  value->setValue(Counted(&copies));
  drainMainQueue();
  EXPECT_EQ(copies, 0);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2], seen[3]);  // both observers read the one stored value
  EXPECT_EQ(value->value().copies, &copies);
  EXPECT_EQ(copies, 1);  // value() still hands out a copy of its own
}
