/*
 * Checks NetworkMock, a provider that answers from bundled JSON files. Each data call completes
 * before it returns, with status 200 and its file's exact bytes. Sign-up gives 201 with a result
 * wrapping the registration file, email verification gives 200 with no body, and a name that finds
 * no file never completes. The last test parses each file and checks that its result envelope has
 * the fields and JSON types the records read.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "network/NetworkMock.hpp"
#include "platform/BundleResources.hpp"
#include "support/MainQueuePump.hpp"

namespace tavren {
namespace {

using DataRequirement = void (NetworkProvider::*)(const URLRequest&, StatusAndDataCompletion);

// Looks up the name with the json extension among the MockData resources; nullopt when it is
// absent.
std::optional<Bytes> resource(const char* name) { return platform::loadResource("MockData", name, "json"); }

// Each case names a NetworkProvider member through a pointer, so one loop calls them all on the
// same mock through (mock.*c.requirement) and compares each body with that member's file.
TEST(NetworkMockTest, DataRequirementsAnswerAtOnceWithStatus200AndTheirFile) {
  const struct {
    const char* name;
    DataRequirement requirement;
    const char* file;
  } cases[] = {
      {"logIn", &NetworkProvider::logIn, "UserInformation"},
      {"getGameList", &NetworkProvider::getGameList, "GameList"},
      {"launchGame", &NetworkProvider::launchGame, "LaunchGame"},
      {"getCurrencyList", &NetworkProvider::getCurrencyList, "CurrencyList"},
      {"getBalance", &NetworkProvider::getBalance, "Balance"},
  };
  NetworkMock mock;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto expected = resource(c.file);
    ASSERT_TRUE(expected.has_value());
    // An empty file would let an empty answer pass the body comparison.
    ASSERT_FALSE(expected->empty());
    // calls counts completions, so both a missing call and a second call fail the check below.
    int calls = 0;
    std::optional<std::int64_t> status;
    std::optional<Bytes> body;
    (mock.*c.requirement)(URLRequest{}, [&](std::optional<std::int64_t> s, std::optional<Bytes> b) {
      ++calls;
      status = s;
      body = std::move(b);
    });
    EXPECT_EQ(calls, 1);  // before the call returned, without the main queue
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, expected);
  }
}

TEST(NetworkMockTest, SignUpAnswersCreatedWithTheRegistrationFile) {
  const auto expected = resource("UserRegistration");
  ASSERT_TRUE(expected.has_value());
  NetworkMock mock;
  int calls = 0;
  std::optional<std::int64_t> status;
  std::optional<TransportResult> result;
  // Sign-up's completion takes a TransportResult instead of bytes, so success and the value inside
  // it are checked separately.
  mock.signUp(URLRequest{}, [&](std::optional<std::int64_t> s, TransportResult r) {
    ++calls;
    status = s;
    result = std::move(r);
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(status, 201);
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->isSuccess());
  EXPECT_EQ(result->value(), expected);
}

TEST(NetworkMockTest, VerifyEmailAnswers200AtOnceWithoutAnyFile) {
  NetworkMock mock;
  std::vector<std::optional<std::int64_t>> statuses;
  // Every status is recorded, so a missing or repeated completion shows up as a vector other than
  // the single 200.
  mock.verifyEmail(URLRequest{}, [&](std::optional<std::int64_t> s) { statuses.push_back(s); });
  EXPECT_EQ(statuses, (std::vector<std::optional<std::int64_t>>{200}));
}

TEST(NetworkMockTest, MissingFileMeansTheCompletionIsNeverCalled) {
  // "gamelist" and "GameList.json" differ from the existing "GameList" only by case or by
  // extension, so a hit on either would mean loose matching; the empty name must find nothing too.
  for (const char* name : {"NoSuchMockFile", "gamelist", "GameList.json", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(NetworkMock::loadMockData(name).has_value());
    bool called = false;
    NetworkMock::respondWithMockFile(name, [&](auto, auto) { called = true; });
    // The queue is drained before the check, so a completion posted for later would also be
    // caught.
    test::drainMainQueue();
    EXPECT_FALSE(called);
  }
}

// The JSON type a field must have; number accepts integer and fractional values, while integer
// accepts integers only.
enum class Kind { text, integer, boolean, number, object };

bool fits(const nlohmann::json& value, Kind kind) {
  switch (kind) {
    case Kind::text:
      return value.is_string();
    case Kind::integer:
      return value.is_number_integer();
    case Kind::boolean:
      return value.is_boolean();
    case Kind::number:
      return value.is_number();
    case Kind::object:
      return value.is_object();
  }
  // Reached only for a value outside the enumerators.
  return false;
}

using Fields = std::vector<std::pair<const char*, Kind>>;

void expectFields(const nlohmann::json& object, const Fields& fields) {
  // ASSERT in a void helper ends only the helper, so the calling test goes on; a missing key skips
  // the rest of this object's keys, while a wrong type does not.
  ASSERT_TRUE(object.is_object()) << object;
  for (const auto& [key, kind] : fields) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(object.contains(key)) << object;
    EXPECT_TRUE(fits(object.at(key), kind)) << object.at(key);
  }
}

// Returns JSON null when the file is missing or has no result, which the next expectFields reports
// as not an object; parse throws on malformed JSON, which fails the test.
nlohmann::json payloadOf(const char* file) {
  const auto bytes = resource(file);
  EXPECT_TRUE(bytes.has_value()) << file;
  if (!bytes) return nullptr;
  const auto document = nlohmann::json::parse(bytes->begin(), bytes->end());
  EXPECT_TRUE(document.contains("result")) << file;
  return document.value("result", nlohmann::json());
}

// The player record, checked both inside the log-in answer and as the whole registration payload.
const Fields kPlayer = {
    {"id", Kind::text},
    {"company_id", Kind::text},
    {"first_name", Kind::text},
    {"last_name", Kind::text},
    {"date_of_birth", Kind::text},
    {"contact_number", Kind::text},
    {"country", Kind::text},
    {"address", Kind::text},
    {"city", Kind::text},
    {"post_code", Kind::text},
    {"email", Kind::text},
    {"currency_id", Kind::text},
    {"offer_email", Kind::boolean},
    {"email_verified", Kind::boolean},
    {"id_verified", Kind::boolean},
    {"created_at", Kind::text},
    {"updated_at", Kind::text},
};

TEST(NetworkMockTest, FilesHoldEnvelopesShapedAsTheRecordsExpect) {
  const auto login = payloadOf("UserInformation");
  expectFields(login, {{"token", Kind::text}, {"player", Kind::object}});
  // value falls back to JSON null when player is absent, so that case fails as not an object
  // instead of throwing.
  expectFields(login.value("player", nlohmann::json()), kPlayer);

  expectFields(payloadOf("UserRegistration"), kPlayer);

  const auto games = payloadOf("GameList");
  ASSERT_TRUE(games.is_array());
  EXPECT_EQ(games.size(), 50u);
  std::set<std::int64_t> ids;
  for (const auto& game : games) {
    expectFields(game, {{"id", Kind::integer},
                        {"slug", Kind::text},
                        {"game_id", Kind::text},
                        {"name", Kind::text},
                        {"image", Kind::text},
                        {"type", Kind::text},
                        {"description", Kind::text},
                        {"is_desktop", Kind::boolean},
                        {"is_mobile", Kind::boolean},
                        {"is_new", Kind::boolean},
                        {"free_games_support", Kind::boolean},
                        {"rank", Kind::integer},
                        {"provider_id", Kind::integer},
                        {"provider_name", Kind::text},
                        {"provider_slug", Kind::text},
                        {"is_favorite", Kind::boolean}});
    ids.insert(game.value("id", std::int64_t{0}));
  }
  // Distinct ids fill the set, so one repeated id among 50 games leaves 49 entries and fails the
  // check.
  EXPECT_EQ(ids.size(), games.size());

  expectFields(payloadOf("LaunchGame"), {{"user_id", Kind::integer},
                                         {"game_id", Kind::text},
                                         {"game_token", Kind::text},
                                         {"play_for_real", Kind::text},
                                         {"play_for_fun", Kind::text},
                                         {"session_id_token", Kind::text}});

  const auto currencies = payloadOf("CurrencyList");
  ASSERT_TRUE(currencies.is_array());
  ASSERT_FALSE(currencies.empty());
  for (const auto& currency : currencies) {
    // Every currency field must be text, numeric_code and minor_unit included.
    expectFields(currency, {{"id", Kind::text},
                            {"numeric_code", Kind::text},
                            {"alphabetic_code", Kind::text},
                            {"country_institution", Kind::text},
                            {"denomination", Kind::text},
                            {"minor_unit", Kind::text},
                            {"created_at", Kind::text},
                            {"updated_at", Kind::text}});
  }

  const auto balances = payloadOf("Balance");
  ASSERT_TRUE(balances.is_array());
  ASSERT_FALSE(balances.empty());
  for (const auto& balance : balances) {
    // amount uses Kind::number, so either an integer or a fractional value passes; every other
    // balance field must be text.
    expectFields(balance, {{"id", Kind::text},
                           {"wallet_id", Kind::text},
                           {"period_year", Kind::text},
                           {"period_month", Kind::text},
                           {"amount", Kind::number},
                           {"player_id", Kind::text},
                           {"currency_id", Kind::text},
                           {"alphabetic_code", Kind::text},
                           {"created_at", Kind::text},
                           {"updated_at", Kind::text}});
  }
}

}  // namespace
}  // namespace tavren
