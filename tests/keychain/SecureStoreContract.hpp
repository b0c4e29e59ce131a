/*
 * Each test gets a fresh store from the StoreKind's factory, cleared of the suite's two keys, and
 * works only through store(). The tests check absence, exact round trips of awkward text,
 * overwrites, key independence and removals that find nothing.
 */
#pragma once
// The behaviour every SecureStore implementation shares. A test binary runs it
// over a store with INSTANTIATE_TEST_SUITE_P(Name, SecureStoreContract,
// ::testing::Values(StoreKind{...})).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tavren/platform/SecureStore.hpp"

namespace tavren::test {

// make is called once per test, in SetUp; name only labels the instance.
struct StoreKind {
  std::string name;
  std::function<std::shared_ptr<platform::SecureStore>()> make;
};

// Names the instance in test names ("Suite.Test/Memory").
inline void PrintTo(const StoreKind& kind, std::ostream* out) { *out << kind.name; }

class SecureStoreContract : public ::testing::TestWithParam<StoreKind> {
 protected:
  // Keys of this suite only; removed before each test, since a persistent
  // store may still hold them from an earlier run.
  static constexpr const char* kKey = "contract.first";
  static constexpr const char* kOtherKey = "contract.second";

  void SetUp() override {
    store_ = GetParam().make();
    // Removing an absent key must succeed (RemovingAMissingEntrySucceeds holds this), so a false
    // here means the store cannot be used at all, and the test stops before its body.
    for (const char* key : {kKey, kOtherKey}) ASSERT_TRUE(store_->remove(key)) << "store unusable: " << key;
  }

  platform::SecureStore& store() { return *store_; }

 private:
  std::shared_ptr<platform::SecureStore> store_;
};

inline const std::vector<std::pair<const char*, std::string>>& contractValues() {
  // Built once, on first use. The embedded-NUL value passes its length, 12, because building it
  // from the bare literal would stop at the NUL and keep only "before".
  static const std::vector<std::pair<const char*, std::string>> values = {
      {"plain text", "s3cr3t-token"},
      {"empty text", ""},
      {"non-ASCII text", "p\xC3\xA4ssw\xC3\xB6rd \xE2\x9C\x93"},
      {"embedded NUL", std::string("before\0after", 12)},
      {"line breaks and blanks", " two\nlines \t"},
      {"long text", std::string(8192, 'x')},
  };
  return values;
}

TEST_P(SecureStoreContract, MissingEntryReadsAsNothing) { EXPECT_EQ(store().read(kKey), std::nullopt); }

// Each value overwrites the one before it at kKey, so the loop also runs every value in sequence
// over one entry.
TEST_P(SecureStoreContract, SavedTextReadsBackExactly) {
  for (const auto& [name, value] : contractValues()) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(store().save(kKey, value));
    EXPECT_EQ(store().read(kKey), std::optional<std::string>(value));
  }
}

// Empty text must read back as a present empty string, not as nullopt; only remove makes the entry
// absent.
TEST_P(SecureStoreContract, EmptyTextIsAnEntryNotAbsence) {
  ASSERT_TRUE(store().save(kKey, ""));
  const auto found = store().read(kKey);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, "");
  ASSERT_TRUE(store().remove(kKey));
  EXPECT_EQ(store().read(kKey), std::nullopt);
}

// Covers empty to non-empty, non-empty to empty, and 8192 characters down to one, so a store that
// keeps stale trailing bytes or treats empty as deletion fails here.
TEST_P(SecureStoreContract, SaveOverwritesTheEarlierValue) {
  const std::vector<std::pair<std::string, std::string>> overwrites = {
      {"first", "second"}, {"text", ""}, {"", "text"}, {std::string(8192, 'a'), "b"}};
  for (const auto& [before, after] : overwrites) {
    // Only the first 8 characters of before go into the trace, so the long case shows as
    // 'aaaaaaaa' then 'b'.
    SCOPED_TRACE("'" + before.substr(0, 8) + "' then '" + after + "'");
    ASSERT_TRUE(store().save(kKey, before));
    ASSERT_TRUE(store().save(kKey, after));
    EXPECT_EQ(store().read(kKey), std::optional<std::string>(after));
  }
}

TEST_P(SecureStoreContract, EachKeyHasItsOwnEntry) {
  ASSERT_TRUE(store().save(kKey, "one"));
  ASSERT_TRUE(store().save(kOtherKey, "two"));
  EXPECT_EQ(store().read(kKey), std::optional<std::string>("one"));
  EXPECT_EQ(store().read(kOtherKey), std::optional<std::string>("two"));
  ASSERT_TRUE(store().remove(kKey));
  EXPECT_EQ(store().read(kKey), std::nullopt);
  EXPECT_EQ(store().read(kOtherKey), std::optional<std::string>("two"));
}

TEST_P(SecureStoreContract, RemovingAMissingEntrySucceeds) {
  EXPECT_TRUE(store().remove(kKey));
  ASSERT_TRUE(store().save(kKey, "once"));
  EXPECT_TRUE(store().remove(kKey));
  EXPECT_TRUE(store().remove(kKey));
  EXPECT_EQ(store().read(kKey), std::nullopt);
}

}  // namespace tavren::test
