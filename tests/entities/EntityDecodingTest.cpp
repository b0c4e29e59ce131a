/*
 * Tests how entity types decode JSON. It covers which JSON kinds each field type accepts, that
 * null or a missing member means absent, and how failurePath names the first field that does not
 * fit. It also covers exact keys, ignored unknown members, and refusal of non-object input.
 * failurePath returns nullopt when decoding would succeed. Otherwise it gives the dotted key path
 * of the first failing field in the type's field order, or an empty string when the top-level
 * value is not an object. A record is constructed only after failurePath has reported no failure.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "EntityTestSupport.hpp"
#include "entities/EntityAccess.hpp"
#include "entities/EntityCoding.hpp"
#include "entities/LaunchGameResponseEntity.hpp"
#include "tavren/entities/BalanceEntity.hpp"
#include "tavren/entities/CurrencyEntity.hpp"
#include "tavren/entities/EditProfileEntity.hpp"
#include "tavren/entities/GameEntity.hpp"
#include "tavren/entities/LaunchGameEntity.hpp"
#include "tavren/entities/LogInEntity.hpp"
#include "tavren/entities/Player.hpp"
#include "tavren/entities/SignUpEntity.hpp"

using nlohmann::json;
using tavren::test::failurePath;

namespace {

// One member value under test, as JSON text (nullptr: the member is missing).
// `failsAt` names the key path the decoding must fail at; otherwise the field
// must read `expected` (absent included).
template <class T>
struct Case {
  // The text is parsed as JSON, so a string value must include its own quotes, as in R"("p-17")".
  const char* value;
  // An empty expected value means the field must read as absent after decoding.
  std::optional<T> expected;
  const char* failsAt = nullptr;
};

// Decodes {"<key>": value, "<companionKey>": "kept"} for each case; a
// decoded record must also hold the companion field.
template <class R, class T>
void runCases(const char* key, const std::vector<Case<T>>& cases, std::function<std::optional<T>(const R&)> read,
              const char* companionKey, std::function<std::optional<std::string>(const R&)> readCompanion) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(key) + " = " + (c.value != nullptr ? c.value : "<missing>"));
    // The unknown member holds an array, so ignoring unknown members is checked for a non-scalar
    // value too.
    json object = {{companionKey, "kept"}, {"not_a_field", {1, 2}}};
    if (c.value != nullptr) object[key] = json::parse(c.value);

    const std::optional<std::string> path = failurePath<R>(object);
    if (c.failsAt != nullptr) {
      EXPECT_EQ(path, c.failsAt);
      // A failing case stops here: the record is not built from input that failurePath refuses.
      continue;
    }
    ASSERT_EQ(path, std::nullopt);
    const R record(object);
    EXPECT_EQ(read(record), c.expected);
    // The companion field must survive every case, so a bad or absent field under test cannot
    // clear its neighbours.
    EXPECT_EQ(readCompanion(record), "kept");
  }
}

}  // namespace

TEST(EntityDecodingTest, TextFieldTakesOnlyAString) {
  using tavren::Player;
  // A string field accepts any string, including an empty one, non-ASCII text and a date that is
  // not valid, and does no content check. Numbers, booleans, arrays and objects all fail at "id".
  runCases<Player, std::string>("id",
                                {
                                    {nullptr, std::nullopt},
                                    {"null", std::nullopt},
                                    {R"("p-17")", "p-17"},
                                    {R"("")", ""},
                                    {R"("Zoë Ångström 東京")", "Zoë Ångström 東京"},
                                    {R"("1990-02-30T25:61")", "1990-02-30T25:61"},
                                    {"17", std::nullopt, "id"},
                                    {"1.5", std::nullopt, "id"},
                                    {"true", std::nullopt, "id"},
                                    {R"(["p-17"])", std::nullopt, "id"},
                                    {R"({"id": "p-17"})", std::nullopt, "id"},
                                },
                                &Player::identifier, "city", &Player::city);
}

TEST(EntityDecodingTest, BooleanFieldTakesOnlyTrueOrFalse) {
  using tavren::Player;
  // Only the JSON literals true and false decode. The numbers 1 and 0, the string "true" and an
  // empty array all fail.
  runCases<Player, bool>("offer_email",
                         {
                             {nullptr, std::nullopt},
                             {"null", std::nullopt},
                             {"true", true},
                             {"false", false},
                             {"1", std::nullopt, "offer_email"},
                             {"0", std::nullopt, "offer_email"},
                             {R"("true")", std::nullopt, "offer_email"},
                             {"[]", std::nullopt, "offer_email"},
                         },
                         &Player::offerEmail, "city", &Player::city);
}

TEST(EntityDecodingTest, IntegerFieldTakesOnlyWholeNumbersInSigned64BitRange) {
  using tavren::GameEntity;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // Whole-valued numbers in floating form, such as 1.0, -3.0 and 1e3, are accepted, as are both
  // int64 limits. Fractions fail, as do values just past either limit. So do the uint64 maximum,
  // 9.3e18 (above about 9.22e18), -1e19, strings, booleans and objects.
  runCases<GameEntity, std::int64_t>("id",
                                     {
                                         {nullptr, std::nullopt},
                                         {"null", std::nullopt},
                                         {"1", 1},
                                         {"0", 0},
                                         {"-5", -5},
                                         {"1.0", 1},
                                         {"-3.0", -3},
                                         {"1e3", 1000},
                                         {"9223372036854775807", kMax},
                                         {"-9223372036854775808", kMin},
                                         {"1.5", std::nullopt, "id"},
                                         {"-0.25", std::nullopt, "id"},
                                         {"9223372036854775808", std::nullopt, "id"},
                                         {"-9223372036854775809", std::nullopt, "id"},
                                         {"-9223372036854776832", std::nullopt, "id"},  // rounds onto -2^63
                                         {"18446744073709551615", std::nullopt, "id"},
                                         {"9.3e18", std::nullopt, "id"},
                                         {"-1e19", std::nullopt, "id"},
                                         {R"("7")", std::nullopt, "id"},
                                         {"true", std::nullopt, "id"},
                                         {"{}", std::nullopt, "id"},
                                     },
                                     &GameEntity::identifier, "name", &GameEntity::name);
}

TEST(EntityDecodingTest, RealFieldTakesAnyNumber) {
  using tavren::BalanceEntity;
  using tavren::EntityAccess;
  // A real field accepts any JSON number, including integers as large as the uint64 maximum.
  // Strings, booleans, arrays and objects fail.
  runCases<BalanceEntity, double>(
      "amount",
      {
          {nullptr, std::nullopt},
          {"null", std::nullopt},
          {"7", 7.0},
          {"12.5", 12.5},
          {"-0.1", -0.1},
          {"0", 0.0},
          {"18446744073709551615", 18446744073709551615.0},
          {"-9223372036854775808", -9223372036854775808.0},
          {R"("12.5")", std::nullopt, "amount"},
          {"false", std::nullopt, "amount"},
          {"[12.5]", std::nullopt, "amount"},
          {R"({"value": 12.5})", std::nullopt, "amount"},
      },
      [](const BalanceEntity& b) { return EntityAccess::amount(b); }, "currency_id",
      [](const BalanceEntity& b) {
        // The companion field is read back through encode(), which must write it under its JSON
        // key.
        return std::optional<std::string>(b.encode().at("currency_id").get<std::string>());
      });
}

TEST(EntityDecodingTest, NestedRecordTakesOnlyAnObjectDecodedByItsOwnRules) {
  using tavren::LogInEntity;
  // The nested player is decoded by Player's own rules. Its unknown "gender" is dropped and its
  // null member reads as absent. A bad inner field is reported with a dotted path such as
  // "player.id".
  runCases<LogInEntity, json>(
      "player",
      {
          {nullptr, std::nullopt},
          {"null", std::nullopt},
          {"{}", json::object()},
          {R"({"email": "a@b.example", "offer_email": false, "gender": "x"})",
           json{{"email", "a@b.example"}, {"offer_email", false}}},
          {R"({"email_verified": null})", json::object()},
          {R"("player")", std::nullopt, "player"},
          {"[]", std::nullopt, "player"},
          {"42", std::nullopt, "player"},
          {R"({"email_verified": "yes"})", std::nullopt, "player.email_verified"},
          {R"({"email": "a@b.example", "id": 17})", std::nullopt, "player.id"},
      },
      [](const LogInEntity& e) { return e.player() ? std::optional<json>(e.player()->encode()) : std::nullopt; },
      "token", &LogInEntity::token);
}

TEST(EntityDecodingTest, OnlyAJsonObjectDecodesAtTheTop) {
  // For each type, a top-level value that is not an object gives the empty path, including an
  // array of objects and null.
  for (const char* text : {"[]", R"([{"id": "p"}])", R"("text")", "3", "true", "null"}) {
    SCOPED_TRACE(text);
    const json value = json::parse(text);
    EXPECT_EQ(failurePath<tavren::Player>(value), "");
    EXPECT_EQ(failurePath<tavren::GameEntity>(value), "");
    EXPECT_EQ(failurePath<tavren::LaunchGameResponseEntity>(value), "");
  }
}

TEST(EntityDecodingTest, FirstMisfitInFieldOrderIsReported) {
  // "email_verified" sorts before "id" but comes later in the field order.
  EXPECT_EQ(failurePath<tavren::Player>(json::parse(R"({"email_verified": "no", "id": 5})")), "id");
  // Both is_mobile (an integer where a boolean is wanted) and slug (a number) are wrong. Slug is
  // reported, so it comes before is_mobile in GameEntity's field order.
  EXPECT_EQ(failurePath<tavren::GameEntity>(json::parse(R"({"is_mobile": 1, "slug": 2})")), "slug");
}

TEST(EntityDecodingTest, KeysAreExactAndCaseSensitiveAndUnknownMembersAreIgnored) {
  // Keys must match exactly and in case: "ID" and "Id" don't fill "id", and "firstName" doesn't
  // fill the first-name field. Members not in the type are dropped, so encode() gives back only
  // "city".
  const tavren::Player player(json::parse(
      R"({"ID": "upper", "Id": "mixed", "customer_id": "c-1", "gender": "f", "firstName": "Ann", "city": "Lund"})"));
  EXPECT_EQ(player.identifier(), std::nullopt);
  EXPECT_EQ(player.firstName(), std::nullopt);
  EXPECT_EQ(player.encode(), json({{"city", "Lund"}}));

  // The description field is read only from the key "description", not from variants of the
  // accessor's name.
  const tavren::GameEntity named(json::parse(R"({"gameEntityDescription": "no", "game_entity_description": "no"})"));
  EXPECT_EQ(named.gameEntityDescription(), std::nullopt);
  const tavren::GameEntity keyed(json::parse(R"({"description": "Five reels"})"));
  EXPECT_EQ(keyed.gameEntityDescription(), "Five reels");
}

TEST(EntityDecodingTest, IsMobileIsABooleanInAGameButAnIntegerInALaunchRequest) {
  // The same key takes a boolean in GameEntity but an integer in LaunchGameEntity, and each
  // refuses the other's kind.
  EXPECT_EQ(failurePath<tavren::GameEntity>(json::parse(R"({"is_mobile": 1})")), "is_mobile");
  EXPECT_EQ(tavren::GameEntity(json::parse(R"({"is_mobile": false})")).isMobile(), false);
  EXPECT_EQ(failurePath<tavren::LaunchGameEntity>(json::parse(R"({"is_mobile": false})")), "is_mobile");
  EXPECT_EQ(tavren::LaunchGameEntity(json::parse(R"({"is_mobile": 0})")).isMobile(), 0);
}

TEST(EntityDecodingTest, EmptyObjectLeavesEveryFieldAbsent) {
  const json empty = json::object();
  // Absent fields are left out when encoding, so every type encodes an empty object back to an
  // empty object.
  EXPECT_EQ(tavren::Player(empty).encode(), empty);
  EXPECT_EQ(tavren::LogInEntity(empty).encode(), empty);
  EXPECT_EQ(tavren::SignUpEntity(empty).encode(), empty);
  EXPECT_EQ(tavren::EditProfileEntity(empty).encode(), empty);
  EXPECT_EQ(tavren::GameEntity(empty).encode(), empty);
  EXPECT_EQ(tavren::LaunchGameEntity(empty).encode(), empty);
  EXPECT_EQ(tavren::LaunchGameResponseEntity(empty).encode(), empty);
  EXPECT_EQ(tavren::BalanceEntity(empty).encode(), empty);
  EXPECT_EQ(tavren::CurrencyEntity(empty).encode(), empty);
}

TEST(EntityDecodingTest, WalletTextFieldsRefuseNumbers) {
  for (const char* key : {"period_year", "period_month", "wallet_id"}) {
    // These wallet fields accept only strings: the number 2024 fails at its own key, while the
    // string "2024" decodes.
    EXPECT_EQ(failurePath<tavren::BalanceEntity>(json{{key, 2024}}), key);
    EXPECT_EQ(failurePath<tavren::BalanceEntity>(json{{key, "2024"}}), std::nullopt);
  }
  for (const char* key : {"numeric_code", "minor_unit"}) {
    EXPECT_EQ(failurePath<tavren::CurrencyEntity>(json{{key, 978}}), key);
  }
  // Currency codes and the minor unit stay strings exactly as sent, with no conversion to numbers.
  const tavren::CurrencyEntity euro(json::parse(R"({"numeric_code": "978", "minor_unit": "2", "symbol": "€"})"));
  EXPECT_EQ(euro.numericCode(), "978");
  EXPECT_EQ(euro.minorUnit(), "2");
}

TEST(EntityDecodingTest, LaunchAnswerWithOnlyThePlayUrl) {
  const tavren::LaunchGameResponseEntity answer(json::parse(R"({"play_for_fun": "https://play.example/g?t=1"})"));
  EXPECT_EQ(answer.playForFun(), "https://play.example/g?t=1");
  EXPECT_EQ(answer.encode(), json({{"play_for_fun", "https://play.example/g?t=1"}}));
  // A string under "user_id" is refused and reported at that key.
  EXPECT_EQ(failurePath<tavren::LaunchGameResponseEntity>(json::parse(R"({"user_id": "12"})")), "user_id");
}
