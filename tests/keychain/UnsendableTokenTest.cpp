// A token that cannot go out as a header value never locks the player out,
// across restarts of the program (each session below is a process of its
// own over the same keyring): one left in the keychain by another program
// counts as no token, so the log-in still goes out and replaces it; one
// that a log-in answer carries is not kept.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.hpp"
#include "Credentials.hpp"
#include "StoreProbe.hpp"
#include "services/ServiceTestSupport.hpp"
#include "support/LoopbackBackend.hpp"

namespace tavren::test {
namespace {

constexpr const char* kGoodToken = "tok-good";

ScriptedReply logInAnswer(const std::string& token) {
  ScriptedReply reply;
  reply.body =
      nlohmann::json{{"result", {{"token", token}, {"player", {{"id", "7"}, {"email", *kProbePlayer.email}}}}}}.dump();
  return reply;
}

struct BadToken {
  const char* name;
  std::string token;
};

// Names the case; the token itself may be 16 KiB.
void PrintTo(const BadToken& bad, std::ostream* out) { *out << bad.name; }

class UnsendableTokenTest : public ::testing::TestWithParam<BadToken> {
 protected:
  void SetUp() override {
    ScriptedReply currencies;
    currencies.body = R"({"result":[{"alphabetic_code":"EUR"}]})";
    backend_.reply("GET", basePath() + "/currencies", currencies);
  }

  // One run of the program against the backend: its lines of output.
  std::vector<std::string> session() {
    const auto options = backend_.clientOptions();
    std::string connectTo;
    for (const auto& entry : options.connectTo) connectTo += entry + " ";
    const ChildRun run = runChild(
        {selfExecutable()},
        {{kProbeVariable, "session"}, {kCaFileVariable, options.caFile.value_or("")}, {kConnectToVariable, connectTo}},
        std::chrono::seconds(60));
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::string> lines;
    std::istringstream text(run.output);
    for (std::string line; std::getline(text, line);) {
      if (line.rfind("log-in ", 0) == 0 || line.rfind("currencies ", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  static std::optional<std::string> storedToken() {
    const auto probe = probeCredentialsInChild();
    EXPECT_EQ(probe.storedLine.rfind("stored ", 0), 0u) << probe.run.output;
    return parseCredentials(probe.storedLine.substr(std::string("stored ").size())).token;
  }

  // The Authorization values of the requests since `first`.
  std::vector<std::string> authorizations(std::size_t first) const {
    std::vector<std::string> values;
    const auto requests = backend_.requests();
    for (std::size_t i = first; i < requests.size(); ++i) {
      values.push_back(requests[i].header("Authorization").value_or(""));
    }
    return values;
  }

  LoopbackBackend backend_;
};

TEST_P(UnsendableTokenTest, IsNeverKeptAndTheNextCurrencyListIsAnswered) {
  const std::string bad = GetParam().token;

  // Left by another program: the start logs in again without it and the
  // answer's token replaces it.
  const auto put =
      runChild({selfExecutable()}, {{kProbeVariable, "put-token"}, {kTokenVariable, bad}}, std::chrono::seconds(30));
  ASSERT_EQ(put.exitCode, 0);
  // (The probe's output is line by line: a token with a line break is not read back here.)
  if (bad.find('\n') == std::string::npos) {
    ASSERT_EQ(storedToken(), bad);
  }
  backend_.reply("POST", basePath() + "/login", logInAnswer(kGoodToken));
  EXPECT_EQ(session(), (std::vector<std::string>{"log-in succeeded", "currencies answered"}));
  const auto sent = authorizations(0);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), "Bearer");  // the log-in of the start
  for (const auto& value : sent) EXPECT_TRUE(value == "Bearer" || value == "Bearer tok-good") << value;
  EXPECT_EQ(storedToken(), kGoodToken);

  // Carried by a log-in answer: that log-in fails, the token kept stays.
  const std::size_t before = backend_.requests().size();
  backend_.reply("POST", basePath() + "/login", logInAnswer(bad));
  EXPECT_EQ(session(), (std::vector<std::string>{"log-in failed", "currencies answered"}));
  for (const auto& value : authorizations(before)) EXPECT_EQ(value, "Bearer tok-good");
  EXPECT_EQ(storedToken(), kGoodToken);
}

INSTANTIATE_TEST_SUITE_P(Keychain, UnsendableTokenTest,
                         ::testing::Values(BadToken{"TrailingBlank", "tok-bad "}, BadToken{"LineBreak", "tok\r\nbad"},
                                           BadToken{"TooLong", std::string(16 * 1024, 't')}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavren::test
