#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "network/NetworkProvider.hpp"
#include "tavren/platform/MainQueue.hpp"

namespace tavren::test {

/// A scripted reply: status (absent: no reply arrived) and body.
struct Reply {
  std::optional<std::int64_t> status;
  std::optional<std::string> body;
};

/// Records every request with a status-and-body completion and answers each
/// with the next scripted reply in a main-queue task, as the real network
/// layer does. Sign-up and e-mail verification are not expected.
class ScriptedNetwork final : public NetworkProvider {
 public:
  std::vector<URLRequest> requests;
  std::deque<Reply> replies;

  void logIn(const URLRequest& request, StatusAndDataCompletion result) override { answer(request, result); }
  void getGameList(const URLRequest& request, StatusAndDataCompletion result) override { answer(request, result); }
  void launchGame(const URLRequest& request, StatusAndDataCompletion result) override { answer(request, result); }
  void getCurrencyList(const URLRequest& request, StatusAndDataCompletion result) override { answer(request, result); }
  void getBalance(const URLRequest& request, StatusAndDataCompletion result) override { answer(request, result); }
  void signUp(const URLRequest&, StatusAndResultCompletion) override { ADD_FAILURE() << "unexpected sign-up"; }
  void verifyEmail(const URLRequest&, StatusOnlyCompletion) override { ADD_FAILURE() << "unexpected verification"; }

 private:
  void answer(const URLRequest& request, const StatusAndDataCompletion& completion) {
    requests.push_back(request);
    ASSERT_FALSE(replies.empty()) << "no reply scripted for " << request.url;
    Reply reply = replies.front();
    replies.pop_front();
    platform::MainQueue::main().async([reply, completion] {
      std::optional<Bytes> body;
      if (reply.body) body = Bytes(reply.body->begin(), reply.body->end());
      completion(reply.status, body);
    });
  }
};

}  // namespace tavren::test
