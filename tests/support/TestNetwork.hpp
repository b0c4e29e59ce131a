#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "network/NetworkProvider.hpp"
#include "tavren/platform/MainQueue.hpp"

namespace tavren::test {

/// A scripted reply: status (absent: no reply arrived), body, and the
/// client's error for a transfer that did not complete.
struct Reply {
  std::optional<std::int64_t> status;
  std::optional<std::string> body;
  std::optional<std::string> error = std::nullopt;
};

/// The network layer of the tests and fuzz targets. It records every request
/// and its endpoint, and answers each with the next of `replies`, or, once
/// they have run out, with `everyReply` when that is set; a reply is given in
/// a main-queue task of its own, as the real layer does. A request it has no
/// reply for keeps its completion in `completions`, for the test to call.
class TestNetwork final : public NetworkProvider {
 public:
  std::vector<URLRequest> requests;
  std::vector<Repository::Case> endpoints;
  std::deque<Reply> replies;
  std::optional<Reply> everyReply;
  std::vector<ResponseAdapter> completions;

  /// Calls the last kept completion with a completed transfer, and then drops
  /// the completions (which hold the service that holds this layer).
  void answer(std::optional<std::int64_t> status, const std::string& body) {
    if (!completions.empty()) completions.back()(raw({status, body, std::nullopt}));
    forget();
  }

  void forget() { completions.clear(); }

  /// Whether every request went to one of `allowed`.
  bool sentOnlyTo(std::initializer_list<Repository::Case> allowed) const {
    return std::all_of(endpoints.begin(), endpoints.end(), [allowed](Repository::Case endpoint) {
      return std::find(allowed.begin(), allowed.end(), endpoint) != allowed.end();
    });
  }

  static RawResponse raw(const Reply& reply) {
    std::optional<Bytes> body;
    if (reply.body) body = Bytes(reply.body->begin(), reply.body->end());
    return {reply.status, std::move(body), reply.error};
  }

 private:
  void sendRequest(Repository::Case endpoint, const URLRequest& request, ResponseAdapter adapter) override {
    requests.push_back(request);
    endpoints.push_back(endpoint);
    std::optional<Reply> reply = everyReply;
    if (!replies.empty()) {
      reply = std::move(replies.front());
      replies.pop_front();
    }
    if (!reply) {
      completions.push_back(std::move(adapter));
      return;
    }
    platform::MainQueue::main().async([response = raw(*reply), adapter = std::move(adapter)] { adapter(response); });
  }
};

}  // namespace tavren::test
