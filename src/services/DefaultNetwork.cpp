/*
 * Picks the network layer that dependency records use: the shared NetworkService, or, once offline
 * is switched on, one shared NetworkMock.
 */
#include "services/DefaultNetwork.hpp"

#include <atomic>

#include "network/NetworkMock.hpp"
#include "network/NetworkService.hpp"

namespace tavren {
namespace {

std::atomic<bool> offline{false};

}  // namespace

std::shared_ptr<NetworkProvider> defaultNetwork() {
  // The switch only turns on; nothing here sets it back to false.
  if (offline.load(std::memory_order_acquire)) {
    static auto* mock = new std::shared_ptr<NetworkProvider>(std::make_shared<NetworkMock>());
    return *mock;
  }
  return sharedNetworkService();
}

void useOfflineNetwork() { offline.store(true, std::memory_order_release); }

}  // namespace tavren
