#include "StoreProbe.hpp"

#include <iostream>
#include <string>

#include "Credentials.hpp"
#include "manager/PreferenceData.hpp"
#include "network/Repository.hpp"
#include "platform/SecretServiceStore.hpp"

namespace tavren::test {
namespace {

void printCredentials() {
  auto store = platform::sharedSecureStore();
  std::cout << "stored " << serialize(storedCredentials(*store)) << "\n";
  std::cout << "reads " << serialize(readCredentials()) << "\n";
}

// The parts of the balance request that come from the credentials.
void printBalanceRequest() {
  const auto request = Repository::getBalance().buildURLRequest();
  if (!request) {
    std::cout << "balance request not built\n";
    return;
  }
  for (const auto& [name, value] : request->headers) {
    if (name == "Authorization") std::cout << "authorization " << value << "\n";
  }
  std::cout << "balance path " << request->url.substr(request->url.rfind('/')) << "\n";
}

}  // namespace

int runStoreProbe(const char* probe) {
  const std::string name = probe;
  if (name == "credentials") {
    printCredentials();
    return 0;
  }
  if (name == "log-in") {
    PreferenceData().saveCredentials(kProbePlayer.email, kProbePlayer.password, kProbePlayer.token,
                                     kProbePlayer.userId);
    return 0;
  }
  if (name == "log-out") {
    PreferenceData().removeCredentials();
    return 0;
  }
  if (name == "unreachable") {
    platform::SecretServiceStore store;
    std::cout << "read " << (store.read("probe").has_value() ? "found" : "nothing") << "\n";
    std::cout << "save " << (store.save("probe", "value") ? "succeeded" : "failed") << "\n";
    std::cout << "remove " << (store.remove("probe") ? "succeeded" : "failed") << "\n";
    PreferenceData().saveCredentials(kProbePlayer.email, kProbePlayer.password, kProbePlayer.token,
                                     kProbePlayer.userId);
    printCredentials();
    printBalanceRequest();
    PreferenceData().removeCredentials();
    return 0;
  }
  std::cerr << "unknown probe " << name << "\n";
  return 2;
}

}  // namespace tavren::test
