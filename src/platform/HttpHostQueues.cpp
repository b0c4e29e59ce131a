#include "platform/HttpHostQueues.hpp"

#include <utility>

namespace tavren::platform {

bool HttpHostQueues::mayStart(const Host& host, const HttpTransfer& transfer) {
  if (!transfer.mayRepeat() || !host.multiplexed) return host.running < kConnectionsPerHost;
  return host.running < kConnectionsPerHost * kStreamsPerConnection;
}

void HttpHostQueues::push(std::unique_ptr<HttpTransfer> transfer) {
  Host& host = hosts_[transfer->origin];
  host.queue.push_back(std::move(transfer));
  ++waiting_;
}

std::unique_ptr<HttpTransfer> HttpHostQueues::next() {
  if (waiting_ == 0) return nullptr;
  for (auto& [origin, host] : hosts_) {
    // Strict order within a host: a transfer waiting for a connection of its
    // own holds the transfers behind it back, so the host's transfers in curl
    // fall until it can go.
    if (host.queue.empty() || !mayStart(host, *host.queue.front())) continue;
    std::unique_ptr<HttpTransfer> transfer = std::move(host.queue.front());
    host.queue.pop_front();
    ++host.running;
    --waiting_;
    return transfer;
  }
  return nullptr;
}

void HttpHostQueues::finished(const std::string& origin, std::optional<bool> multiplexed) {
  auto found = hosts_.find(origin);
  if (found == hosts_.end()) return;
  Host& host = found->second;
  if (host.running > 0) --host.running;
  if (multiplexed) host.multiplexed = *multiplexed;
}

}  // namespace tavren::platform
