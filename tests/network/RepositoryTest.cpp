/*
 * Checks Repository::buildURLRequest on its own, without sending anything: method, URL under the
 * current environment, a fixed set of three headers, a 60-second timeout and an indented JSON
 * body. Credentials are written through PreferenceData and read by every build through the
 * file-wide stored instance. Each test starts and ends with no credentials and the DEV
 * environment. The cases cover which tokens are sent, which user ids may form a path segment, how
 * the page number is written, and how bodies are serialised.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/APIEnvironment.hpp"
#include "manager/PreferenceData.hpp"
#include "network/Repository.hpp"

namespace tavren {
namespace {

// The credential entries every request here is built with.
PreferenceData stored;

using Headers = std::vector<std::pair<std::string, std::string>>;

// Read anew on each call, so the expectation tracks any environment switch a test makes.
std::string base() { return sharedAPIEnvironment().apiEnvironment().rawValue(); }

void storeCredentials(const std::string& token, const std::string& userId) {
  PreferenceData().saveCredentials(std::nullopt, std::nullopt, token, userId);
}

nlohmann::json bodyOf(const URLRequest& request) {
  // Dereferences the body; every caller checks that it is present first.
  return nlohmann::json::parse(request.body->begin(), request.body->end());
}

class RepositoryTest : public ::testing::Test {
 protected:
  // Credentials and environment are reset on both sides of each test, so no stored token or user
  // id leaks between tests.
  void SetUp() override {
    PreferenceData().removeCredentials();
    sharedAPIEnvironment().setApiEnvironment(Environment::DEV);
  }
  void TearDown() override {
    PreferenceData().removeCredentials();
    sharedAPIEnvironment().setApiEnvironment(Environment::DEV);
  }
};

struct EndpointCase {
  const char* name;
  std::function<Repository()> make;
  const char* method;
  std::string pathAndSuffix;
  std::optional<nlohmann::json> body;
};

// Built anew on each call; the log-in case keeps the blanks and capitals of the e-mail and the
// blank in the password, showing both are sent as given.
std::vector<EndpointCase> endpointCases() {
  const nlohmann::json signUp{{"email", "new@example.com"}, {"password", "pw"}, {"offer_email", false}};
  const nlohmann::json launch{{"game_id", "g-1"}, {"provider_id", 7}, {"is_demo", true}, {"is_mobile", 0}};
  const nlohmann::json profile{{"first_name", "Ann"}, {"city", "Springfield"}};
  const nlohmann::json reset{{"email", "ann@example.com"}};
  const nlohmann::json verify{{"email", "ann@example.com"}};
  return {
      {"logIn", [] { return Repository::logIn(" Ann@Example.com ", "p a55"); }, "POST", "/login",
       nlohmann::json{{"email", " Ann@Example.com "}, {"password", "p a55"}}},
      {"signUp", [=] { return Repository::signUp(signUp); }, "POST", "/players", signUp},
      {"getGamesList", [] { return Repository::getGamesList(2); }, "GET", "/list_games?page=2&per_page=50",
       std::nullopt},
      {"launchGame", [=] { return Repository::launchGame(launch); }, "POST", "/launch_game", launch},
      {"updatePlayer", [=] { return Repository::updatePlayer(profile); }, "PUT", "/players/42", profile},
      {"resetPassword", [=] { return Repository::resetPassword(reset); }, "POST", "/reset-password", reset},
      {"verifyEmail", [=] { return Repository::verifyEmail(verify); }, "POST", "/request-verification", verify},
      {"getCurrencies", [] { return Repository::getCurrencies(); }, "GET", "/currencies", std::nullopt},
      {"getBalance", [] { return Repository::getBalance(); }, "GET", "/balances/player/42", std::nullopt},
  };
}

TEST_F(RepositoryTest, EachEndpointBuildsItsMethodURLHeadersAndBody) {
  storeCredentials("tok-1", "42");
  for (const auto& c : endpointCases()) {
    SCOPED_TRACE(c.name);
    const auto request = c.make().buildURLRequest(stored);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->method, c.method);
    EXPECT_EQ(request->url, base() + c.pathAndSuffix);
    // Every endpoint gets the same 60-second timeout.
    EXPECT_EQ(request->timeout, std::chrono::seconds(60));
    EXPECT_EQ(request->headers, (Headers{{"Authentication-Type", "default"},
                                         {"Content-Type", "application/json"},
                                         {"Authorization", "Bearer tok-1"}}));
    if (c.body) {
      ASSERT_TRUE(request->body.has_value());
      EXPECT_EQ(bodyOf(*request), *c.body);
      const std::string text(request->body->begin(), request->body->end());
      // A newline followed by two spaces and a quote shows the JSON is dumped with indentation,
      // not on one line.
      EXPECT_NE(text.find("\n  \""), std::string::npos) << "body is not indented: " << text;
    } else {
      EXPECT_FALSE(request->body.has_value());
    }
  }
}

TEST_F(RepositoryTest, AuthorizationIsTheBareSchemeWithoutASendableTokenAndNoValueHasOuterBlanks) {
  const struct {
    const char* name;
    std::optional<std::string> token;
    std::string authorization;
  } cases[] = {
      {"no stored token", std::nullopt, "Bearer"},
      {"stored token", "tok-1", "Bearer tok-1"},
      {"token with an inner blank", "tok 1", "Bearer tok 1"},
      // Left by an earlier version: counts as no token, so a log-in still goes out.
      {"token ending in a blank", "tok-bad ", "Bearer"},
      {"token starting with a tab", "\ttok", "Bearer"},
      {"token holding CR LF", "tok\r\nbad", "Bearer"},
      {"token holding a control character",
       "tok\x01"
       "bad",
       "Bearer"},
      // "Bearer <token>" fits a server's header line up to 8,000 bytes.
      {"longest token", std::string(7993, 't'), "Bearer " + std::string(7993, 't')},
      {"token one byte longer", std::string(7994, 't'), "Bearer"},
  };
  for (const auto& t : cases) {
    PreferenceData().removeCredentials();
    if (t.token) storeCredentials(*t.token, "42");
    for (const auto& c : endpointCases()) {
      SCOPED_TRACE(std::string(t.name) + ", " + c.name);
      const auto request = c.make().buildURLRequest(stored);
      ASSERT_TRUE(request.has_value());
      // Three headers even with no usable token: Authorization is never left out, only reduced to
      // the scheme.
      ASSERT_EQ(request->headers.size(), 3u);
      EXPECT_EQ(request->headers[2], (std::pair<std::string, std::string>{"Authorization", t.authorization}));
      for (const auto& [name, value] : request->headers) {
        // Shows the bare scheme carries no trailing blank: "Bearer", not "Bearer ".
        EXPECT_TRUE(value.empty() || (value.front() != ' ' && value.back() != ' ')) << name << ": '" << value << "'";
      }
    }
  }
}

TEST_F(RepositoryTest, TokenIsReadAgainAtEveryBuild) {
  // Created once, so the two builds differ only in the token that is stored between them.
  const auto repository = Repository::getCurrencies();
  storeCredentials("first", "1");
  const auto before = repository.buildURLRequest(stored);
  storeCredentials("second", "1");
  const auto after = repository.buildURLRequest(stored);
  ASSERT_TRUE(before && after);
  EXPECT_EQ(before->headers[2].second, "Bearer first");
  EXPECT_EQ(after->headers[2].second, "Bearer second");
}

// The page is written in signed decimal as given, with zero, negative and the largest 64-bit value
// unchanged.
TEST_F(RepositoryTest, GamesListSuffixCarriesThePageInDecimal) {
  const struct {
    std::int64_t page;
    const char* suffix;
  } cases[] = {
      {1, "?page=1&per_page=50"},
      {0, "?page=0&per_page=50"},
      {-3, "?page=-3&per_page=50"},
      {std::numeric_limits<std::int64_t>::max(), "?page=9223372036854775807&per_page=50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const auto request = Repository::getGamesList(c.page).buildURLRequest(stored);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->url, base() + "/list_games" + c.suffix);
  }
}

// Allowed user ids use only letters, digits, "-._~", the sub-delimiters and ":@"; blanks, slashes,
// query or fragment marks, percent escapes, dot segments, control bytes, brackets, braces and
// non-ASCII bytes make both builds fail, and no user id gives a bare trailing slash.
TEST_F(RepositoryTest, StoredUserIdIsAppendedOnlyWhenItIsAPlainSegment) {
  const struct {
    std::optional<std::string> userId;
    std::optional<std::string> suffix;  // nothing: the build fails
  } cases[] = {
      {std::nullopt, "/"},
      {"42", "/42"},
      {"user-7_a.b~c", "/user-7_a.b~c"},
      {"a!$&'()*+,;=:@b", "/a!$&'()*+,;=:@b"},
      {"4 2", std::nullopt},
      {"4/2", std::nullopt},
      {"/", std::nullopt},
      {"42?admin=1", std::nullopt},
      {"42#top", std::nullopt},
      {"%34%32", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"4\t2", std::nullopt},
      {std::string("4\x01"
                   "2"),
       std::nullopt},
      {"42\x7f", std::nullopt},
      {"<42>", std::nullopt},
      {"[42]", std::nullopt},
      {"4[2", std::nullopt},
      {"42]", std::nullopt},
      {"a\\b", std::nullopt},
      {"{42}", std::nullopt},
      {"4|2", std::nullopt},
      {"4^2", std::nullopt},
      {"4`2", std::nullopt},
      {"4\"2", std::nullopt},
      {"\xc3\xa9t\xc3\xa9", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.userId.value_or("(none)"));
    PreferenceData().removeCredentials();
    if (c.userId) storeCredentials("tok", *c.userId);
    const auto balance = Repository::getBalance().buildURLRequest(stored);
    // Both endpoints that embed the user id are built, so the rule must hold for each.
    const auto update = Repository::updatePlayer(nlohmann::json::object()).buildURLRequest(stored);
    if (c.suffix) {
      ASSERT_TRUE(balance.has_value());
      ASSERT_TRUE(update.has_value());
      EXPECT_EQ(balance->url, base() + "/balances/player" + *c.suffix);
      EXPECT_EQ(update->url, base() + "/players" + *c.suffix);
    } else {
      EXPECT_FALSE(balance.has_value());
      EXPECT_FALSE(update.has_value());
    }
  }
}

TEST_F(RepositoryTest, UserIdDoesNotAffectEndpointsWithoutIt) {
  // A user id that would make the balance build fail has no effect on an endpoint that does not
  // use it.
  storeCredentials("tok", "4 2");
  const auto request = Repository::getCurrencies().buildURLRequest(stored);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->url, base() + "/currencies");
}

TEST_F(RepositoryTest, NextBuildUsesTheEnvironmentCurrentAtThatMoment) {
  // Created once; the base URL comes from the environment current at each build, not at creation.
  const auto repository = Repository::logIn("a@example.com", "pw");
  for (Environment::Case env : {Environment::STG, Environment::PROD, Environment::DEV}) {
    SCOPED_TRACE(Environment(env).rawValue());
    sharedAPIEnvironment().setApiEnvironment(env);
    const auto request = repository.buildURLRequest(stored);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->url, Environment(env).rawValue() + "/login");
  }
}

TEST_F(RepositoryTest, BodyThatCannotBeSerialisedIsLeftOutAndTheRequestStillBuilds) {
  // Bytes that are not valid UTF-8 cannot be dumped as JSON; the request still builds, with its
  // method and three headers and without a body.
  const nlohmann::json invalidText{{"first_name", "\xff\xfe"}};
  const auto request = Repository::signUp(invalidText).buildURLRequest(stored);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->method, "POST");
  EXPECT_FALSE(request->body.has_value());
  EXPECT_EQ(request->headers.size(), 3u);
}

TEST_F(RepositoryTest, BodyKeepsTextsUnchanged) {
  // Multi-byte text, a quote, a backslash, a slash and an empty string must all come back
  // unchanged when the body is parsed again.
  const nlohmann::json info{{"city", "Z\xc3\xbcrich"}, {"note", "quote \" and \\ slash /"}, {"empty", ""}};
  const auto request = Repository::resetPassword(info).buildURLRequest(stored);
  ASSERT_TRUE(request.has_value());
  ASSERT_TRUE(request->body.has_value());
  EXPECT_EQ(bodyOf(*request), info);
}

}  // namespace
}  // namespace tavren
