// The store contract and PreferenceData's behaviour over the in-memory store,
// and the order in which PreferenceData writes and removes its entries.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Credentials.hpp"
#include "PreferenceDataContract.hpp"
#include "SecureStoreContract.hpp"
#include "manager/PreferenceData.hpp"
#include "tavren/platform/SecureStore.hpp"

namespace tavren::test {
namespace {

// Pairs a name used in test names with a factory that makes a fresh in-memory store for each test.
const StoreKind kMemory{"Memory", [] { return std::make_shared<platform::MemorySecureStore>(); }};

// Runs both shared suites over the in-memory store.
INSTANTIATE_TEST_SUITE_P(Memory, SecureStoreContract, ::testing::Values(kMemory));
INSTANTIATE_TEST_SUITE_P(Memory, PreferenceDataContract, ::testing::Values(kMemory));

// An in-memory store that records every call and fails the saves of chosen keys.
class RecordingStore final : public platform::SecureStore {
 public:
  // The call is recorded before the outcome is decided, so failed saves are listed too. A key in
  // failingSaves returns false without reaching the inner store, so its previous entry is left in
  // place.
  bool save(const std::string& key, const std::string& value) override {
    calls.push_back("save " + key);
    return !failingSaves.contains(key) && inner_.save(key, value);
  }
  std::optional<std::string> read(const std::string& key) override { return inner_.read(key); }
  bool remove(const std::string& key) override {
    calls.push_back("remove " + key);
    return inner_.remove(key);
  }

  std::vector<std::string> calls;
  std::set<std::string> failingSaves;

 private:
  platform::MemorySecureStore inner_;
};

// One case: the four arguments passed to saveCredentials, and the store calls expected, in order.
struct OrderCase {
  const char* name;
  Credentials saved;
  std::vector<std::string> calls;
};

// Absent e-mail or password entries are skipped and empty texts are still saved. Without a user
// id, no call is made at all, which matches the contract's all-or-nothing cases.
TEST(PreferenceDataOrder, SavesInTheOrderEmailPasswordTokenUserId) {
  const std::vector<OrderCase> cases = {
      {"all four", {"e", "p", "t", "u"}, {"save email", "save password", "save token", "save userId"}},
      {"no e-mail", {std::nullopt, "p", "t", "u"}, {"save password", "save token", "save userId"}},
      {"no password", {"e", std::nullopt, "t", "u"}, {"save email", "save token", "save userId"}},
      {"empty texts", {"", "", "", ""}, {"save email", "save password", "save token", "save userId"}},
      {"no user id", {"e", "p", "t", std::nullopt}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = std::make_shared<RecordingStore>();
    // Installed as the process-wide store before PreferenceData is made, so its calls reach this
    // case's recorder.
    platform::installSecureStore(store);
    PreferenceData().saveCredentials(c.saved.email, c.saved.password, c.saved.token, c.saved.userId);
    EXPECT_EQ(store->calls, c.calls);
  }
}

TEST(PreferenceDataOrder, RemovesInTheOrderEmailPasswordTokenUserId) {
  auto store = std::make_shared<RecordingStore>();
  platform::installSecureStore(store);
  PreferenceData().removeCredentials();
  EXPECT_EQ(store->calls,
            (std::vector<std::string>{"remove email", "remove password", "remove token", "remove userId"}));
}

TEST(PreferenceDataOrder, AFailedSaveKeepsItsEntryAndTheOthersAreStillSaved) {
  auto store = std::make_shared<RecordingStore>();
  platform::installSecureStore(store);
  putCredentials(*store, kPreviousPlayer);
  store->calls.clear();
  store->failingSaves = {"email", "token"};
  PreferenceData().saveCredentials("new@tavren.example", "pw", "tok", "42");
  EXPECT_EQ(store->calls, (std::vector<std::string>{"save email", "save password", "save token", "save userId"}));
  EXPECT_EQ(storedCredentials(*store), (Credentials{"old@tavren.example", "pw", "old-token", "42"}));
}

}  // namespace
}  // namespace tavren::test
