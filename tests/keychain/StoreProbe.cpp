#include "StoreProbe.hpp"

#include <chrono>
#include <iostream>
#include <sstream>
#include <string>

#include "Credentials.hpp"
#include "DirectKeyring.hpp"
#include "KeyringControl.hpp"
#include "manager/PreferenceData.hpp"
#include "network/Repository.hpp"

namespace tavren::test {
namespace {

// The credential entries every request here is built with.
PreferenceData stored;

// Each line goes out with one write, so lines the library logs from its own
// threads cannot land inside it.
void printLine(const std::string& line) { std::cout << line + "\n" << std::flush; }

void printCredentials() {
  auto store = platform::sharedSecureStore();
  printLine("stored " + serialize(storedCredentials(*store)));
  printLine("reads " + serialize(readCredentials()));
}

// The parts of the balance request that come from the credentials.
void printBalanceRequest() {
  const auto request = Repository::getBalance().buildURLRequest(stored);
  if (!request) {
    printLine("balance request not built");
    return;
  }
  for (const auto& [name, value] : request->headers) {
    if (name == "Authorization") printLine("authorization " + value);
  }
  printLine("balance path " + request->url.substr(request->url.rfind('/')));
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
  if (name == "locked-log-out") {
    PreferenceData().getToken();  // loads the entries while the keyring is open
    if (!lockDefaultCollection()) {
      std::cerr << "could not lock the keyring\n";
      return 3;
    }
    PreferenceData().removeCredentials();
    return 0;
  }
  if (name == "unreachable") {
    DirectKeyring store;
    printLine(std::string("read ") + (store.read("probe").has_value() ? "found" : "nothing"));
    printLine(std::string("save ") + (store.save("probe", "value") ? "succeeded" : "failed"));
    printLine(std::string("remove ") + (store.remove("probe") ? "succeeded" : "failed"));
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

CredentialsProbe probeCredentialsInChild() {
  CredentialsProbe probe;
  probe.run = runChild({selfExecutable()}, {{kProbeVariable, "credentials"}}, std::chrono::seconds(30));
  std::istringstream lines(probe.run.output);
  std::getline(lines, probe.storedLine);
  std::getline(lines, probe.readsLine);
  return probe;
}

}  // namespace tavren::test
