/*
 * Checks that the default answer readers, which use simdjson, give exactly the same results as
 * NlohmannReader. This covers object, array, firstOf and readRecord for all nine record types,
 * including the failure key path and reason. FastReader::fallbacks counts the bodies the fast path
 * hands over to nlohmann, and each table row records whether its body must be decided without a
 * handover. Bundled sample answers must all be read without a fallback. Single values are also
 * checked, such as last-key-wins for duplicate keys and elements being skipped.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entities/DecodeFailure.hpp"
#include "entities/FastReader.hpp"
#include "entities/LaunchGameResponseEntity.hpp"
#include "platform/BundleResources.hpp"
#include "services/AnswerReader.hpp"
#include "support/VerdictText.hpp"
#include "tavren/entities/BalanceEntity.hpp"
#include "tavren/entities/CurrencyEntity.hpp"
#include "tavren/entities/EditProfileEntity.hpp"
#include "tavren/entities/GameEntity.hpp"
#include "tavren/entities/LaunchGameEntity.hpp"
#include "tavren/entities/LogInEntity.hpp"
#include "tavren/entities/Player.hpp"
#include "tavren/entities/SignUpEntity.hpp"

namespace tavren {
namespace {

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

using test::show;

// show turns each result into text so the two readers' outcomes compare by equality. The
// unqualified calls use the default reader.
template <class R>
void expectSameVerdicts(const Bytes& body) {
  // The answer functions take an optional body, so the bytes are wrapped once and shared by both
  // readers.
  const std::optional<Bytes> envelope = body;
  EXPECT_EQ(show(answer::object<R>(envelope)), show(answer::object<R, NlohmannReader>(envelope)));
  EXPECT_EQ(show(answer::array<R>(envelope)), show(answer::array<R, NlohmannReader>(envelope)));
  EXPECT_EQ(show(answer::firstOf<R>(envelope)), show(answer::firstOf<R, NlohmannReader>(envelope)));
  // Each reader fills its own DecodeFailure, so both the key path and the reason can be compared.
  DecodeFailure fastFailure;
  DecodeFailure referenceFailure;
  EXPECT_EQ(show(readRecord<R>(body, &fastFailure)), show(readRecord<R, NlohmannReader>(body, &referenceFailure)));
  EXPECT_EQ(fastFailure.keyPath, referenceFailure.keyPath);
  EXPECT_EQ(fastFailure.reason, referenceFailure.reason);
}

// A fold expression runs expectSameVerdicts once for each listed type, in order.
template <class... R>
void expectSameVerdictsForEach(const Bytes& body) {
  (expectSameVerdicts<R>(body), ...);
}

// Whether simdjson decided the body itself rather than handing it over.
bool decidedFast(const Bytes& body) {
  // The counter only grows on a handover, so an unchanged value means the fast path decided. Every
  // body is probed through the GameEntity array path.
  const std::uint64_t before = FastReader::fallbacks();
  (void)answer::array<GameEntity>(body);
  return FastReader::fallbacks() == before;
}

struct Case {
  const char* name;
  std::string body;
  bool decidedFast;
};

// For example, depth 2 gives {"result":{"token":"t","deep":[[]]}}.
std::string deeplyNested(int depth) {
  return R"({"result":{"token":"t","deep":)" + std::string(depth, '[') + std::string(depth, ']') + "}}";
}

// The last column is true when the fast path must decide the body itself. Bodies with trailing
// text or a NUL after the root, malformed values, strings simdjson rejects, numbers past 64 bits
// or out of range, excessive nesting, and empty input are handed over. The verdict must match
// nlohmann's in every row either way.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"sample game", R"({"result":[{"id":7,"name":"A","is_new":false,"rank":1.0}]})", true},
      {"sample log-in", R"({"result":{"token":"t","player":{"id":"1","email_verified":true}}})", true},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       R"({"result":[{"id":1}]})",
       true},
      {"half a byte-order mark",
       "\xEF\xBB"
       R"({"result":[{"id":1}]})",
       false},
      {"text after the root", R"({"result":[{"id":1}]} {})", false},
      {"white space after the root", "{\"result\":[{\"id\":1}]}\r\n\t ", true},
      {"NUL after the root", std::string(R"({"result":[{"id":1}]})") + '\0' + "junk", false},
      {"bad value under an unknown key", R"({"result":[{"id":1,"x":[1,2,]}]})", false},
      {"bad element skipped", R"({"result":[{"id":1},tru]})", false},
      {"lone surrogate under an unknown key", R"({"result":[{"id":1,"x":"\ud800"}]})", false},
      {"invalid UTF-8 under an unknown key", "{\"result\":[{\"id\":1,\"x\":\"\xC0\x80\"}]}", false},
      {"control character in a string", "{\"result\":[{\"id\":1,\"name\":\"a\x01\"}]}", false},
      {"duplicate key, last fits", R"({"result":[{"id":"x","id":2}]})", true},
      {"duplicate key, last misfits", R"({"result":[{"id":2,"id":"x"}]})", true},
      {"duplicate result", R"({"result":{"token":"a"},"result":[{"id":3}]})", true},
      {"escaped keys", R"({"res\u0075lt":[{"i\u0064":4,"na\u006de":"\u00e9"}]})", true},
      {"integer past 64 bits, unknown key", R"({"result":[{"id":1,"big":18446744073709551616}]})", false},
      {"integer past 64 bits, known key", R"({"result":[{"id":18446744073709551616}]})", false},
      {"negative integer past 64 bits", R"({"result":[{"id":-9223372036854775809}]})", false},
      {"largest unsigned integer", R"({"result":[{"id":18446744073709551615}]})", true},
      {"largest signed integer", R"({"result":[{"id":9223372036854775807,"rank":-9223372036854775808}]})", true},
      {"2^63 as a real number", R"({"result":[{"id":9223372036854775808.0}]})", true},
      {"whole real numbers", R"({"result":[{"id":1e2,"rank":-0.0,"provider_id":5E-0}]})", true},
      {"fraction in an integer field", R"({"result":[{"id":1.5}]})", true},
      {"number out of range", R"({"result":[{"id":1,"x":1e400}]})", false},
      {"number too small", R"({"result":[{"id":1,"x":1e-400}]})", true},
      {"negative zeros in a real field", R"({"result":[{"amount":-0},{"amount":-0.0},{"amount":-0e5}]})", true},
      {"nesting past simdjson's depth", deeplyNested(1100), false},
      {"nesting within simdjson's depth", deeplyNested(500), true},
      {"empty body", "", false},
      {"only white space", "  ", false},
      {"top is an array", R"([{"result":[]}])", true},
      {"empty object", "{}", true},
      {"result is null", R"({"result":null})", true},
      {"result elements of every kind", R"({"result":[null,1,"s",[],{},{"id":null},true]})", true},
      {"nested record misfits", R"({"result":{"token":"t","player":{"email_verified":"yes"}}})", true},
      {"nested record is an array", R"({"result":{"player":[]}})", true},
      {"whole document is a record", R"({"token":"t","player":{"city":"Oslo","offer_email":1}})", true},
  };
  // The static local builds the table once, on the first call.
  return table;
}

// Every body is decoded as each of the nine record types, so each body covers both the object and
// array shapes.
TEST(FastReaderTest, GivesTheNlohmannReadersVerdictOnEveryCase) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Bytes body = bytes(c.body);
    expectSameVerdictsForEach<Player, LogInEntity, SignUpEntity, EditProfileEntity, GameEntity, LaunchGameEntity,
                              LaunchGameResponseEntity, BalanceEntity, CurrencyEntity>(body);
    EXPECT_EQ(decidedFast(body), c.decidedFast);
  }
}

// Loads each sample from the bundle's MockData resources. Reading it as all five response types
// must leave the fallback counter unchanged.
TEST(FastReaderTest, ReadsTheSampleAnswersWithoutFallingBack) {
  for (const char* name :
       {"GameList", "CurrencyList", "Balance", "LaunchGame", "UserInformation", "UserRegistration"}) {
    SCOPED_TRACE(name);
    const std::optional<Bytes> body = platform::loadResource("MockData", name, "json");
    ASSERT_TRUE(body.has_value());
    const std::uint64_t before = FastReader::fallbacks();
    expectSameVerdictsForEach<LogInEntity, GameEntity, LaunchGameResponseEntity, BalanceEntity, CurrencyEntity>(*body);
    EXPECT_EQ(FastReader::fallbacks(), before);
  }
  // Spot-checks values from the 50-game sample to confirm the decoded content, not just agreement
  // between the two readers.
  const auto games = answer::array<GameEntity>(platform::loadResource("MockData", "GameList", "json"));
  ASSERT_TRUE(games.has_value());
  ASSERT_EQ(games->size(), 50u);
  EXPECT_EQ(games->front().identifier(), 2001);
  EXPECT_EQ(games->front().slug(), "golden-harbor");
  EXPECT_EQ(games->front().isFavorite(), false);
  EXPECT_EQ(games->front().providerID(), 3);
  const auto logIn = answer::object<LogInEntity>(platform::loadResource("MockData", "UserInformation", "json"));
  ASSERT_TRUE(logIn.has_value() && logIn->player().has_value());
  EXPECT_EQ(logIn->token(), "4|mock-token-3f9a6c2e8b1d4f7a9e0c5b2d6a8f1e3c");
  EXPECT_EQ(logIn->player()->identifier(), "1042");
}

// Duplicate keys keep the last value. So {"id":"x","id":2} gives 2, while ending on "x" makes the
// only element misfit and leaves firstOf empty.
TEST(FastReaderTest, DecodedValues) {
  const auto first = [](std::string_view text) { return answer::firstOf<GameEntity>(bytes(text)); };
  EXPECT_EQ(first(R"({"result":[{"id":"x","id":2}]})")->identifier(), 2);
  EXPECT_FALSE(first(R"({"result":[{"id":2,"id":"x"}]})").has_value());
  EXPECT_EQ(first(R"({"res\u0075lt":[{"i\u0064":4,"na\u006de":"\u00e9"}]})")->name(), "\xC3\xA9");
  EXPECT_EQ(first("\xEF\xBB\xBF"
                  R"({"result":[{"id":5}]})")
                ->identifier(),
            5);
  // 1e2 is accepted as a whole-number id, and the most negative 64-bit value fits rank.
  EXPECT_EQ(first(R"({"result":[{"id":1e2,"rank":-9223372036854775808}]})")->rank(), INT64_MIN);
  // firstOf skips the non-object 7 and the misfitting id 1.5, and returns the element with id 6.
  EXPECT_EQ(first(R"({"result":[7,{"id":1.5},{"id":6}]})")->identifier(), 6);
  // Handed to the nlohmann reader, which ends the text at a NUL and keeps a
  // number past 64 bits as a double under a key no record reads.
  EXPECT_EQ(first(std::string(R"({"result":[{"id":8}]})") + '\0' + "junk")->identifier(), 8);
  EXPECT_EQ(first(R"({"result":[{"id":9,"big":18446744073709551616}]})")->identifier(), 9);

  // With "result" given twice, the later object wins over the earlier array.
  const auto logIn = answer::object<LogInEntity>(bytes(R"({"result":[],"result":{"token":"b"}})"));
  ASSERT_TRUE(logIn.has_value());
  EXPECT_EQ(logIn->token(), "b");

  // The failure names the nested field as a dotted key path, together with the expected-type
  // reason.
  DecodeFailure failure;
  EXPECT_FALSE(readRecord<LogInEntity>(bytes(R"({"player":{"email_verified":"yes"}})"), &failure).has_value());
  EXPECT_EQ(failure.keyPath, "player.email_verified");
  EXPECT_EQ(failure.reason, "expected true or false");
}

}  // namespace
}  // namespace tavren
