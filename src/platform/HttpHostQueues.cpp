/*
 * Keeps one first-in, first-out queue per origin and hands out a waiting transfer only when its
 * host is below its running limit, scanning hosts in origin order. next counts a transfer as
 * running, and finished frees that slot and records whether the host answered over HTTP/2.
 */
#include "platform/HttpHostQueues.hpp"

#include <utility>

namespace tavren::platform {

bool HttpHostQueues::mayStart(const Host& host) {
  // A host may run 6 transfers until it answers over HTTP/2, then 6 × 32 = 192.
  return host.running < (host.multiplexed ? kConnectionsPerHost * kStreamsPerConnection : kConnectionsPerHost);
}

void HttpHostQueues::push(std::unique_ptr<HttpTransfer> transfer) {
  Host& host = hosts_[transfer->origin];
  host.queue.push_back(std::move(transfer));
  ++waiting_;
}

std::unique_ptr<HttpTransfer> HttpHostQueues::next() {
  if (waiting_ == 0) return nullptr;
  for (auto& [origin, host] : hosts_) {
    if (host.queue.empty() || !mayStart(host)) continue;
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
  // With no answer, the host keeps its earlier protocol.
  if (multiplexed) host.multiplexed = *multiplexed;
}

}  // namespace tavren::platform
