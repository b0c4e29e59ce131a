#include "StoreProbe.hpp"

#include <iostream>
#include <string>

#include "Credentials.hpp"
#include "manager/PreferenceData.hpp"
#include "platform/SecretServiceStore.hpp"

namespace tavren::test {
namespace {

void printCredentials() {
  auto store = platform::sharedSecureStore();
  std::cout << "stored " << serialize(storedCredentials(*store)) << "\n";
  std::cout << "reads " << serialize(readCredentials()) << "\n";
}

}  // namespace

int runStoreProbe(const char* probe) {
  const std::string name = probe;
  if (name == "credentials") {
    printCredentials();
    return 0;
  }
  if (name == "unreachable") {
    platform::SecretServiceStore store;
    std::cout << "read " << (store.read("probe").has_value() ? "found" : "nothing") << "\n";
    std::cout << "save " << (store.save("probe", "value") ? "succeeded" : "failed") << "\n";
    std::cout << "remove " << (store.remove("probe") ? "succeeded" : "failed") << "\n";
    PreferenceData().saveCredentials("probe@tavren.example", "secret", "token", "7");
    printCredentials();
    PreferenceData().removeCredentials();
    return 0;
  }
  std::cerr << "unknown probe " << name << "\n";
  return 2;
}

}  // namespace tavren::test
