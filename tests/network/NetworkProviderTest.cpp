// Which requirement send() takes for each endpoint, and the one reply shape
// it hands on from each kind of requirement.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "network/NetworkProvider.hpp"

namespace tavren {
namespace {

// Copies each character of the text into a byte buffer, so expected bodies compare byte for byte.
Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

/// Answers each requirement at once with its own name as the body (sign-up:
/// a transfer that failed after status 201; e-mail verification: status 200).
class RequirementProbe final : public NetworkProvider {
 public:
  // Names of the requirements in the order send() took them; each case expects exactly one entry.
  std::vector<std::string> taken;

  void logIn(const URLRequest&, StatusAndDataCompletion result) override { data("logIn", result); }
  void getGameList(const URLRequest&, StatusAndDataCompletion result) override { data("getGameList", result); }
  void launchGame(const URLRequest&, StatusAndDataCompletion result) override { data("launchGame", result); }
  void getCurrencyList(const URLRequest&, StatusAndDataCompletion result) override { data("getCurrencyList", result); }
  void getBalance(const URLRequest&, StatusAndDataCompletion result) override { data("getBalance", result); }
  void signUp(const URLRequest&, StatusAndResultCompletion result) override {
    taken.push_back("signUp");
    // A failed transfer after a real status: send() must still hand on 201, with the error text
    // and no body.
    result(201, TransportResult::failure("connection reset"));
  }
  void verifyEmail(const URLRequest&, StatusOnlyCompletion result) override {
    taken.push_back("verifyEmail");
    // Status alone: the raw reply built from it must carry neither body nor error.
    result(200);
  }

 private:
  // Shared by the five data requirements: records the name, then answers 200 with that same name
  // as the body.
  void data(const std::string& name, const StatusAndDataCompletion& result) {
    taken.push_back(name);
    result(200, bytes(name));
  }
  // Fallback for endpoints without their own requirement; the table routes updatePlayer and
  // resetPassword here, and the adapter's 204 "raw" reply must come out unchanged.
  void sendRequest(Repository::Case, const URLRequest&, ResponseAdapter adapter) override {
    taken.push_back("sendRequest");
    adapter({204, bytes("raw"), std::nullopt});
  }
};

TEST(NetworkProviderTest, SendTakesTheRequirementOfTheEndpointAndHandsOnOneRawReply) {
  const struct {
    Repository::Case endpoint;
    const char* requirement;
    RawResponse reply;
  } cases[] = {
      {Repository::Case::logIn, "logIn", {200, bytes("logIn"), std::nullopt}},
      {Repository::Case::signUp, "signUp", {201, std::nullopt, "connection reset"}},
      {Repository::Case::getGamesList, "getGameList", {200, bytes("getGameList"), std::nullopt}},
      {Repository::Case::launchGame, "launchGame", {200, bytes("launchGame"), std::nullopt}},
      {Repository::Case::updatePlayer, "sendRequest", {204, bytes("raw"), std::nullopt}},
      {Repository::Case::resetPassword, "sendRequest", {204, bytes("raw"), std::nullopt}},
      {Repository::Case::verifyEmail, "verifyEmail", {200, std::nullopt, std::nullopt}},
      {Repository::Case::getCurrencies, "getCurrencyList", {200, bytes("getCurrencyList"), std::nullopt}},
      {Repository::Case::getBalance, "getBalance", {200, bytes("getBalance"), std::nullopt}},
  };
  // A fresh probe per case keeps taken empty at the start, so the check below sees only this
  // endpoint's call.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requirement);
    RequirementProbe probe;
    std::vector<RawResponse> replies;
    probe.send(c.endpoint, URLRequest{}, [&replies](RawResponse reply) { replies.push_back(std::move(reply)); });
    // Exactly one name: send() must not also fall through to sendRequest after taking a
    // requirement.
    EXPECT_EQ(probe.taken, std::vector<std::string>{c.requirement});
    // Stops this case before replies[0] is read when send() answered zero times or more than once.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, c.reply.status);
    EXPECT_EQ(replies[0].body, c.reply.body);
    EXPECT_EQ(replies[0].error, c.reply.error);
  }
}

// Sign-up's other branch: a completed transfer must hand on its body and status even for 409, with
// no error.
TEST(NetworkProviderTest, ACompletedSignUpTransferHandsOnItsBody) {
  class CompletedSignUp final : public NetworkProvider {
    void signUp(const URLRequest&, StatusAndResultCompletion result) override {
      result(409, TransportResult::success(bytes("taken")));
    }
    // Left empty; only signUp is reached by this test.
    void sendRequest(Repository::Case, const URLRequest&, ResponseAdapter) override {}
  } network;
  std::optional<RawResponse> reply;
  network.send(Repository::Case::signUp, URLRequest{}, [&reply](RawResponse r) { reply = std::move(r); });
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 409);
  EXPECT_EQ(reply->body, bytes("taken"));
  EXPECT_FALSE(reply->error.has_value());
}

}  // namespace
}  // namespace tavren
