#pragma once

#include <memory>

#include "network/NetworkProvider.hpp"
#include "platform/HttpClient.hpp"

namespace tavren {

/// The network layer over the process-wide HTTP client. Requirements return
/// at once; every completion runs on the main queue.
class NetworkService final : public NetworkProvider {
 private:
  /// Hands the request to the HTTP client, which calls `adapter` on the main
  /// queue with the raw response.
  void sendRequest(Repository::Case endpoint, const URLRequest& request, ResponseAdapter adapter) override;
};

/// The process-wide network layer, made on first use and never destroyed.
std::shared_ptr<NetworkProvider> sharedNetworkService();

}  // namespace tavren
