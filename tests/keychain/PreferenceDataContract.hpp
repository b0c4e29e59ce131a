/*
 * Checks what PreferenceData's saveCredentials, its reads and removeCredentials leave behind, for
 * any store a StoreKind makes. SetUp makes a fresh store, clears the four entries through it and
 * checks they read back as absent before installing it, so a store that cannot hold entries fails
 * before any case runs. Each test then walks a table of states: it writes each state straight into
 * the store with putCredentials and compares storedCredentials or readCredentials with the
 * expected result.
 */
#pragma once
// PreferenceData's behaviour over a given store, installed as the library's
// process-wide store. Run with INSTANTIATE_TEST_SUITE_P(Name,
// PreferenceDataContract, ::testing::Values(StoreKind{...})).

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Credentials.hpp"
#include "SecureStoreContract.hpp"
#include "manager/PreferenceData.hpp"
#include "tavren/platform/SecureStore.hpp"

namespace tavren::test {

class PreferenceDataContract : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    store_ = GetParam().make();
    putCredentials(*store_, {});
    ASSERT_EQ(storedCredentials(*store_), Credentials{}) << "store unusable";
    platform::installSecureStore(store_);
  }

  // Tests set and inspect the entries directly through this, bypassing PreferenceData.
  platform::SecureStore& store() { return *store_; }

 private:
  std::shared_ptr<platform::SecureStore> store_;
};

// A full set of four entries, which a save must either replace or keep.
inline const Credentials kPreviousPlayer{"old@tavren.example", "old-secret", "old-token", "41"};

struct SaveCase {
  const char* name;
  Credentials before;  // the entries stored before the call
  Credentials saved;   // the call's four arguments
  Credentials after;   // the entries stored after it
};

// A function-local static built on its first call, so the table is made only when a test first
// asks for it.
inline const std::vector<SaveCase>& saveCases() {
  static const std::vector<SaveCase> cases = {
      {"all four replace the previous player",
       kPreviousPlayer,
       {"new@tavren.example", "pw", "tok", "42"},
       {"new@tavren.example", "pw", "tok", "42"}},
      {"token without user id writes nothing",
       kPreviousPlayer,
       {"new@tavren.example", "pw", "tok", std::nullopt},
       kPreviousPlayer},
      {"user id without token writes nothing",
       kPreviousPlayer,
       {"new@tavren.example", "pw", std::nullopt, "42"},
       kPreviousPlayer},
      {"neither token nor user id writes nothing", {}, {"new@tavren.example", "pw", std::nullopt, std::nullopt}, {}},
      {"absent e-mail and password keep the stored ones",
       kPreviousPlayer,
       {std::nullopt, std::nullopt, "tok", "42"},
       {"old@tavren.example", "old-secret", "tok", "42"}},
      {"absent e-mail stays absent", {}, {std::nullopt, "pw", "tok", "42"}, {std::nullopt, "pw", "tok", "42"}},
      {"empty token and user id are stored as entries",
       kPreviousPlayer,
       {"new@tavren.example", "pw", "", ""},
       {"new@tavren.example", "pw", "", ""}},
      {"empty e-mail is stored as an entry", kPreviousPlayer, {"", "", "tok", "42"}, {"", "", "tok", "42"}},
  };
  return cases;
}

TEST_P(PreferenceDataContract, SaveCredentialsWritesAllOrNothing) {
  for (const auto& c : saveCases()) {
    SCOPED_TRACE(c.name);
    // The cases share one store, so each one first writes its own starting state.
    putCredentials(store(), c.before);
    ASSERT_EQ(storedCredentials(store()), c.before);
    PreferenceData().saveCredentials(c.saved.email, c.saved.password, c.saved.token, c.saved.userId);
    EXPECT_EQ(storedCredentials(store()), c.after);
  }
}

// Reads never give an absent value: "" for a missing token, password or user
// id, the fallback address for a missing e-mail, and a stored empty text as "".
TEST_P(PreferenceDataContract, ReadsGiveEntriesOrDefaults) {
  // The states cover no entries, all four entries, all four empty, and mixes of absent and empty
  // entries.
  const std::vector<Credentials> states = {
      {}, kPreviousPlayer, {"", "", "", ""}, {std::nullopt, "pw", "", std::nullopt}, {"", std::nullopt, "tok", "7"}};
  for (const auto& state : states) {
    SCOPED_TRACE(::testing::PrintToString(state));
    putCredentials(store(), state);
    EXPECT_EQ(readCredentials(), expectedReads(state));
  }
}

TEST_P(PreferenceDataContract, RemoveCredentialsRemovesAllFour) {
  // Includes a store with no entries, so removing entries that are already absent must also end
  // with none stored.
  for (const Credentials& before : {kPreviousPlayer, Credentials{"", "", "", ""}, Credentials{}}) {
    SCOPED_TRACE(::testing::PrintToString(before));
    putCredentials(store(), before);
    PreferenceData().removeCredentials();
    EXPECT_EQ(storedCredentials(store()), Credentials{});
    EXPECT_EQ(readCredentials(), expectedReads({}));
  }
}

}  // namespace tavren::test
