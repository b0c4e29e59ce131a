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

/// Records every request and answers each with the next scripted reply in a
/// main-queue task, as the real network layer does. Sign-up and e-mail
/// verification are not expected.
class ScriptedNetwork final : public NetworkProvider {
 public:
  std::vector<URLRequest> requests;
  std::deque<Reply> replies;

 private:
  void sendRequest(Repository::Case endpoint, const URLRequest& request, ResponseAdapter adapter) override {
    if (endpoint == Repository::Case::signUp || endpoint == Repository::Case::verifyEmail) {
      ADD_FAILURE() << "unexpected request " << request.url;
      return;
    }
    requests.push_back(request);
    ASSERT_FALSE(replies.empty()) << "no reply scripted for " << request.url;
    Reply reply = replies.front();
    replies.pop_front();
    platform::MainQueue::main().async([reply, adapter] {
      std::optional<Bytes> body;
      if (reply.body) body = Bytes(reply.body->begin(), reply.body->end());
      adapter({reply.status, std::move(body), std::nullopt});
    });
  }
};

}  // namespace tavren::test
