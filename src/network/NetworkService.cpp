/*
 * Sends every request through the shared HTTP client, ignoring the endpoint, and keeps one
 * process-wide instance.
 */
#include "network/NetworkService.hpp"

#include <utility>

namespace tavren {

void NetworkService::sendRequest(Repository::Case, const URLRequest& request, ResponseAdapter adapter) {
  platform::HttpClient::shared().send(request, std::move(adapter));
}

std::shared_ptr<NetworkProvider> sharedNetworkService() {
  // The holder is allocated and never freed, so the instance survives static destruction.
  static auto* shared = new std::shared_ptr<NetworkProvider>(std::make_shared<NetworkService>());
  return *shared;
}

}  // namespace tavren
