#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/HttpTransfer.hpp"

namespace tavren::platform {

/// The worker's waiting room: one first-in, first-out queue per host, and a
/// count of the transfers each host has in curl. A transfer leaves its queue
/// only when the host's connections can carry it at once, so curl never
/// keeps one waiting for a connection (its time-out would already run).
///
/// A host holds at most kConnectionsPerHost connections. Over HTTP/1.1 each
/// carries one transfer at a time; over HTTP/2 each carries up to
/// kStreamsPerConnection, whether the transfer may be repeated or not. Until
/// a host has answered over HTTP/2 it counts as HTTP/1.1. Worker thread only.
class HttpHostQueues {
 public:
  static constexpr std::size_t kConnectionsPerHost = 6;
  static constexpr std::size_t kStreamsPerConnection = 32;

  /// Queues a transfer behind the others of its host.
  void push(std::unique_ptr<HttpTransfer> transfer);

  /// The next transfer that may go to curl now, counted as running; null
  /// when none may.
  std::unique_ptr<HttpTransfer> next();

  /// A running transfer of `origin` ended; `multiplexed` is whether its
  /// answer came over HTTP/2, when an answer came.
  void finished(const std::string& origin, std::optional<bool> multiplexed);

 private:
  struct Host {
    std::deque<std::unique_ptr<HttpTransfer>> queue;
    std::size_t running = 0;
    bool multiplexed = false;
  };

  static bool mayStart(const Host& host);

  std::map<std::string, Host> hosts_;
  std::size_t waiting_ = 0;  // transfers queued, not yet handed out
};

}  // namespace tavren::platform
