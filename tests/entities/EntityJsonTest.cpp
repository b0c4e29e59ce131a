/*
 * Checks how the entity records turn into JSON and back. jsonData gives compact UTF-8 bytes.
 * jsonDictonary gives an optional object that is absent when a string can't be serialized.
 * jsonString gives text only when every character fits the requested encoding. Absent optional
 * fields leave their keys out, while false, zero and empty strings are written. Building a
 * LogInEntity from bytes throws DecodingError on malformed or misfitting input; building it from
 * text first checks the encoding and throws DomainError when that check fails.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "entities/EntityAccess.hpp"
#include "tavren/core/Bytes.hpp"
#include "tavren/core/DecodingError.hpp"
#include "tavren/core/DomainError.hpp"
#include "tavren/core/TextEncoding.hpp"
#include "tavren/entities/BalanceEntity.hpp"
#include "tavren/entities/CurrencyEntity.hpp"
#include "tavren/entities/EditProfileEntity.hpp"
#include "tavren/entities/GameEntity.hpp"
#include "tavren/entities/LaunchGameEntity.hpp"
#include "tavren/entities/LogInEntity.hpp"
#include "tavren/entities/SignUpEntity.hpp"

using nlohmann::json;
using tavren::Bytes;
using tavren::EntityAccess;
using tavren::LogInEntity;
using tavren::SignUpEntity;
using tavren::TextEncoding;

namespace {

// Each char becomes one byte and back, so tests can compare serialized output as plain strings.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string textOf(const Bytes& data) { return std::string(data.begin(), data.end()); }

// Fixes every LaunchGame field except userID and providerSlug. The arguments follow
// makeLaunchGame's order: is_demo, user_id, game_id, provider_id, provider_slug, user_language,
// user_currency, lobby_url, is_mobile.
tavren::LaunchGameEntity launch(std::optional<std::int64_t> userID, std::optional<std::string> providerSlug) {
  return EntityAccess::makeLaunchGame(true, userID, "vs20goldfort", 7, std::move(providerSlug), "en", "EUR",
                                      "lobby.example", 0);
}

}  // namespace

// A record read from an empty object, or built with every field absent, writes "{}". Its
// dictionary is an empty object, not nullopt.
TEST(EntityJsonTest, EmptyRecordsGiveAnEmptyObject) {
  const json empty = json::object();
  EXPECT_EQ(textOf(LogInEntity(empty).jsonData()), "{}");
  EXPECT_EQ(textOf(tavren::GameEntity(empty).jsonData()), "{}");
  EXPECT_EQ(textOf(tavren::BalanceEntity(empty).jsonData()), "{}");
  EXPECT_EQ(textOf(tavren::CurrencyEntity(empty).jsonData()), "{}");
  // The empty object contains no text, so it fits ASCII and jsonString still gives a value.
  EXPECT_EQ(tavren::CurrencyEntity(empty).jsonString(TextEncoding::ascii), "{}");

  // Fields{} leaves every optional member unset.
  const SignUpEntity blank{SignUpEntity::Fields{}};
  EXPECT_EQ(textOf(blank.jsonData()), "{}");
  EXPECT_EQ(blank.jsonDictonary(), empty);  // present, not absent
  EXPECT_EQ(tavren::EditProfileEntity(empty).jsonDictonary(), empty);
  // One nullopt for each of the nine LaunchGame fields.
  const auto allAbsent =
      EntityAccess::makeLaunchGame(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(EntityAccess::jsonDictonary(allAbsent), empty);
}

// Only the fields set in Fields become keys; unset members add nothing.
TEST(EntityJsonTest, SignUpDictionaryHoldsExactlyTheSetFields) {
  const SignUpEntity credentials({.email = "ann@mail.example", .password = "s3cret"});
  EXPECT_EQ(credentials.jsonDictonary(), json({{"email", "ann@mail.example"}, {"password", "s3cret"}}));

  // false is a value, not an absence.
  const SignUpEntity declined({.email = "ann@mail.example", .offerEmail = false});
  const auto dictionary = declined.jsonDictonary();
  ASSERT_TRUE(dictionary);
  ASSERT_TRUE(dictionary->contains("offer_email"));
  EXPECT_TRUE((*dictionary)["offer_email"].is_boolean());
  EXPECT_EQ((*dictionary)["offer_email"], false);
  EXPECT_FALSE(dictionary->contains("email_verified"));
  // After encode and decode, offerEmail is still a present false, not an absent value.
  EXPECT_EQ(SignUpEntity(declined.encode()).offerEmail(), false);
}

// "\xff\xfe" is not valid UTF-8. jsonDictonary turns the failure into nullopt, while jsonData lets
// nlohmann's exception from serialization reach the caller.
TEST(EntityJsonTest, TextTheEncoderRefusesMakesTheDictionaryAbsent) {
  const SignUpEntity broken({.email = "ann@mail.example", .password = "\xff\xfe"});
  EXPECT_EQ(broken.jsonDictonary(), std::nullopt);
  EXPECT_THROW(broken.jsonData(), nlohmann::json::exception);
}

// With user_id absent, 9 fields minus 1 gives 8 keys. is_mobile stays an integer 0 rather than
// turning into a boolean like is_demo.
TEST(EntityJsonTest, LaunchDictionaryKeepsJsonTypesAndLeavesOutAbsentFields) {
  const auto dictionary = EntityAccess::jsonDictonary(launch(std::nullopt, "café-jeux"));
  ASSERT_TRUE(dictionary);
  EXPECT_FALSE(dictionary->contains("user_id"));
  EXPECT_TRUE(dictionary->at("is_demo").is_boolean());
  EXPECT_EQ(dictionary->at("is_demo"), true);
  EXPECT_TRUE(dictionary->at("is_mobile").is_number_integer());
  EXPECT_EQ(dictionary->at("is_mobile"), 0);
  EXPECT_EQ(dictionary->at("provider_id"), 7);
  EXPECT_EQ(dictionary->at("provider_slug"), "café-jeux");  // non-ASCII text unchanged
  EXPECT_EQ(dictionary->size(), 8u);
}

// Compact output has no newline and no space after ':' or ','. The embedded newline and quotes
// must be escaped, and the text must still parse back to the same object.
TEST(EntityJsonTest, JsonDataIsCompactUtf8) {
  const tavren::GameEntity game(json::parse(R"({"name": "Zoë's \"Gold\"\n", "id": 3, "is_new": false})"));
  const std::string text = textOf(game.jsonData());
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find(": "), std::string::npos);
  EXPECT_EQ(text.find(", "), std::string::npos);
  EXPECT_NE(text.find("Zoë"), std::string::npos);  // raw UTF-8, not \u escapes
  EXPECT_EQ(json::parse(text), json({{"name", "Zoë's \"Gold\"\n"}, {"id", 3}, {"is_new", false}}));
}

// "€" is outside ASCII, so the ASCII string is nullopt. The UTF-8 string matches jsonData byte for
// byte.
TEST(EntityJsonTest, JsonStringIsAbsentWhenTheTextDoesNotFitTheEncoding) {
  const tavren::CurrencyEntity crown(json::parse(R"({"denomination": "Svensk krona", "alphabetic_code": "SEK"})"));
  const tavren::CurrencyEntity euro(json::parse(R"({"denomination": "Euro €", "alphabetic_code": "EUR"})"));
  EXPECT_EQ(crown.jsonString(TextEncoding::ascii), textOf(crown.jsonData()));
  EXPECT_EQ(euro.jsonString(TextEncoding::utf8), textOf(euro.jsonData()));
  EXPECT_EQ(euro.jsonString(TextEncoding::ascii), std::nullopt);

  const SignUpEntity accented({.city = "Göteborg"});
  EXPECT_EQ(accented.jsonString(TextEncoding::ascii), std::nullopt);
  EXPECT_EQ(accented.jsonString(TextEncoding::utf8), R"({"city":"Göteborg"})");
}

// Empty strings and 0.0 count as present values, so all ten keys are written. amount stays a
// number rather than turning into a string.
TEST(EntityJsonTest, BalanceWithEmptyTextsAndZeroWritesAllTenKeys) {
  const auto balance = EntityAccess::makeBalance("", "", "", "", 0.0, "", "", "", "", "");
  const json written = json::parse(textOf(balance.jsonData()));
  ASSERT_EQ(written.size(), 10u);
  for (const auto& [key, value] : written.items()) {
    SCOPED_TRACE(key);
    if (key == "amount") {
      EXPECT_TRUE(value.is_number());
      EXPECT_EQ(value, 0);
    } else {
      EXPECT_EQ(value, "");
    }
  }
  EXPECT_EQ(EntityAccess::amount(balance), 0.0);
}

// The nested "player" object is decoded into a Player. An empty player object is still present and
// is written back as {}.
TEST(EntityJsonTest, LogInFromBytes) {
  const LogInEntity entity(bytesOf(R"({"token": "t-1", "player": {"id": "p-9", "email": "a@b.example"}})"));
  EXPECT_EQ(entity.token(), "t-1");
  ASSERT_TRUE(entity.player());
  EXPECT_EQ(entity.player()->identifier(), "p-9");

  const LogInEntity emptyPlayer(bytesOf(R"({"player": {}})"));
  ASSERT_TRUE(emptyPlayer.player());
  EXPECT_EQ(textOf(emptyPlayer.jsonData()), R"({"player":{}})");

  // Each input throws DecodingError. The inputs cover empty or blank text, non-JSON, a top-level
  // array, a second value after the root, truncated text, a wrong type in a nested field, and
  // invalid UTF-8 inside a string.
  for (const char* text : {"", "   ", "not json", "[]", R"(["token"])", "{} {}", R"({"token": "t")",
                           R"({"player": {"email_verified": "yes"}})", "\"\xff\""}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(LogInEntity{bytesOf(text)}, tavren::DecodingError);
  }
}

// Encoding failures surface as DomainError with domain "JSONDecoding" and code 0, before any JSON
// parsing.
TEST(EntityJsonTest, LogInFromTextChecksTheEncodingBeforeParsing) {
  struct Case {
    std::string text;
    TextEncoding encoding;
    bool domainError;
  };
  // Rows marked true must fail the encoding check. Empty text passes that check and only then
  // fails as JSON.
  const std::vector<Case> cases = {
      {R"({"token": "café"})", TextEncoding::ascii, true},
      {"{\"token\": \"caf\xc3\xa9", TextEncoding::ascii, true},  // not JSON either: the encoding fails first
      {"{\"token\": \"\xff\"}", TextEncoding::utf8, true},
      {"{\"token\": \"\xc3\"}", TextEncoding::utf8, true},          // truncated sequence
      {"{\"token\": \"\xed\xa0\x80\"}", TextEncoding::utf8, true},  // encoded surrogate
      {"{\"token\": \"\xc0\xaf\"}", TextEncoding::utf8, true},      // overlong form
      {R"({"token": "t"})", TextEncoding::ascii, false},
      {R"({"token": "café"})", TextEncoding::utf8, false},
      {"", TextEncoding::utf8, false},
  };
  // A DomainError must come from a row marked true. A DecodingError is accepted only for the
  // empty-text row, which passes the encoding check but cannot be parsed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      const LogInEntity entity(c.text, c.encoding);
      EXPECT_FALSE(c.domainError);
    } catch (const tavren::DomainError& error) {
      EXPECT_TRUE(c.domainError);
      EXPECT_EQ(error.domain(), "JSONDecoding");
      EXPECT_EQ(error.code(), 0);
    } catch (const tavren::DecodingError&) {
      EXPECT_FALSE(c.domainError);
      EXPECT_TRUE(c.text.empty());
    }
  }
  // Valid UTF-8 text keeps the accented character in the decoded token.
  EXPECT_EQ(LogInEntity(R"({"token": "café"})", TextEncoding::utf8).token(), "café");
}
