// The store contract and PreferenceData's behaviour against a real Secret
// Service (run under scripts/with-keyring), and what only a persistent,
// shared store can show: entries outlive the store object and the process,
// and two threads can use the store at once.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.hpp"
#include "Credentials.hpp"
#include "DirectKeyring.hpp"
#include "PreferenceDataContract.hpp"
#include "SecureStoreContract.hpp"
#include "StoreProbe.hpp"
#include "manager/PreferenceData.hpp"
#include "platform/CachedSecureStore.hpp"
#include "platform/SecretServiceStore.hpp"
#include "support/RecordingLogger.hpp"

namespace tavren::test {
namespace {

// The last cached store made here; its writes are waited for before the next
// store is made, since it may outlive its test as the installed store.
std::weak_ptr<platform::CachedSecureStore>& lastCache() {
  static std::weak_ptr<platform::CachedSecureStore> last;
  return last;
}

void settleKeyring() {
  if (auto previous = lastCache().lock()) {
    ASSERT_TRUE(previous->flush(std::chrono::seconds(15)));
  }
}

const StoreKind kSecretService{"SecretService", [] {
                                 settleKeyring();
                                 return std::make_shared<DirectKeyring>();
                               }};

// The library's own store: the Secret Service with its entries kept in memory.
const StoreKind kCachedSecretService{"CachedSecretService", [] {
                                       settleKeyring();
                                       auto made = std::make_shared<platform::CachedSecureStore>(
                                           std::make_shared<platform::SecretServiceStore>(),
                                           std::make_shared<RecordingLogger>());
                                       lastCache() = made;
                                       return made;
                                     }};

INSTANTIATE_TEST_SUITE_P(SecretService, SecureStoreContract, ::testing::Values(kSecretService, kCachedSecretService));
INSTANTIATE_TEST_SUITE_P(SecretService, PreferenceDataContract,
                         ::testing::Values(kSecretService, kCachedSecretService));

class SecretServiceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settleKeyring();
    putCredentials(*writer_, {});
    ASSERT_EQ(storedCredentials(*writer_), Credentials{}) << "no usable Secret Service: run under scripts/with-keyring";
    platform::installSecureStore(writer_);
  }

  std::shared_ptr<DirectKeyring> writer_ = std::make_shared<DirectKeyring>();
};

TEST_F(SecretServiceStoreTest, EntriesOutliveTheStoreObjectAndTheProcess) {
  const std::vector<Credentials> states = {
      {"restart@tavren.example", "pw", "tok", "42"},
      {"", "", "", ""},
      {std::nullopt, "pw only", "tok", "7"},
  };
  for (const auto& state : states) {
    SCOPED_TRACE(::testing::PrintToString(state));
    putCredentials(*writer_, {});
    PreferenceData().saveCredentials(state.email, state.password, state.token, state.userId);

    DirectKeyring fresh;
    EXPECT_EQ(storedCredentials(fresh), state);

    const auto child = probeCredentialsInChild();
    ASSERT_TRUE(child.run.finished);
    ASSERT_EQ(child.run.exitCode, 0) << child.run.output;
    ASSERT_EQ(child.storedLine.rfind("stored ", 0), 0u) << child.run.output;
    ASSERT_EQ(child.readsLine.rfind("reads ", 0), 0u) << child.run.output;
    EXPECT_EQ(parseCredentials(child.storedLine.substr(7)), state);
    EXPECT_EQ(parseCredentials(child.readsLine.substr(6)), expectedReads(state));
  }
}

TEST_F(SecretServiceStoreTest, TwoThreadsUseTheStoreAtOnce) {
  constexpr int kRounds = 20;
  auto worker = [](std::string key, std::vector<std::string>* mismatches) {
    DirectKeyring store;
    for (int round = 0; round < kRounds; ++round) {
      const std::string value = key + " #" + std::to_string(round);
      const bool saved = store.save(key, value);
      const auto found = store.read(key);
      if (!saved || found != value) mismatches->push_back(value + " read as " + found.value_or("(nothing)"));
    }
    if (!store.remove(key)) mismatches->push_back(key + " not removed");
  };
  std::vector<std::string> first;
  std::vector<std::string> second;
  std::thread a(worker, "threads.first", &first);
  std::thread b(worker, "threads.second", &second);
  a.join();
  b.join();
  EXPECT_EQ(first, std::vector<std::string>{});
  EXPECT_EQ(second, std::vector<std::string>{});
}

}  // namespace
}  // namespace tavren::test
