/*
 * Carries out the probes that a keychain test binary runs when started as a child: runStoreProbe
 * picks a branch by name, drives the store, PreferenceData or the library, prints lines for the
 * parent test to parse, and returns the exit code. The stepped log-in probes meet the parent
 * through files in the signal folder, and the session probe pumps the main queue until its calls
 * have answered. probeCredentialsInChild starts this same binary with the credentials probe.
 */
#include "StoreProbe.hpp"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "Credentials.hpp"
#include "DirectKeyring.hpp"
#include "KeyringControl.hpp"
#include "manager/PreferenceData.hpp"
#include "network/Repository.hpp"
#include "platform/CachedSecureStore.hpp"
#include "platform/HttpClient.hpp"
#include "tavren/facade/Tavren.hpp"
#include "tavren/platform/MainQueue.hpp"
#include "tavren/usecases/PlayerUseCase.hpp"
#include "tavren/usecases/UtilsUseCase.hpp"

namespace tavren::test {
namespace {

// The credential entries every request here is built with.
PreferenceData stored;

// Each line goes out with one write, so lines the library logs from its own
// threads cannot land inside it.
void printLine(const std::string& line) { std::cout << line + "\n" << std::flush; }

// The stored line shows the shared store's raw entries and the reads line shows what
// readCredentials returns, so the parent can compare both with what was saved.
void printCredentials() {
  auto store = platform::sharedSecureStore();
  printLine("stored " + serialize(storedCredentials(*store)));
  printLine("reads " + serialize(readCredentials()));
}

// The parts of the balance request that come from the credentials.
void printBalanceRequest() {
  // Built from the file-level PreferenceData; when no request comes back, only the not-built line
  // is printed.
  const auto request = Repository::getBalance().buildURLRequest(stored);
  if (!request) {
    printLine("balance request not built");
    return;
  }
  for (const auto& [name, value] : request->headers) {
    if (name == "Authorization") printLine("authorization " + value);
  }
  // The suffix keeps the last slash, so a URL ending in "/7" prints "balance path /7".
  printLine("balance path " + request->url.substr(request->url.rfind('/')));
}

// Pumps the main queue until `result` has been called; prints `name` and
// "succeeded"/"answered" or "failed".
void runCall(const std::string& name, const char* success, const std::function<void(ResultCallback)>& start) {
  std::optional<bool> succeeded;
  // The callback receives a function that reports the outcome; running it inside try turns a
  // std::exception into failure and a normal return into success.
  start([&succeeded](const std::function<void()>& inner) {
    try {
      inner();
      succeeded = true;
    } catch (const std::exception&) {
      succeeded = false;
    }
  });
  // Stops once a result has arrived or after 30 seconds; with no result by then, value_or prints
  // the failure word.
  platform::MainQueue::main().runUntil([&] { return succeeded.has_value(); }, std::chrono::seconds(30));
  printLine(name + " " + (succeeded.value_or(false) ? success : "failed"));
}

// Creates the file that tells the test a step was taken.
void signalStep(const char* step) {
  const char* dir = std::getenv(kSignalDirVariable);
  if (dir) std::ofstream(std::filesystem::path(dir) / step) << step;
}

// Waits (bounded) until the test has created the file of `step`.
bool awaitStep(const char* step) {
  const char* dir = std::getenv(kSignalDirVariable);
  // 1500 checks 20 ms apart bound the wait to about 30 seconds; with the variable unset, the loop
  // never runs and the answer is false at once.
  for (int i = 0; dir && i < 1500; ++i) {
    if (std::filesystem::exists(std::filesystem::path(dir) / step)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int logInAfterSignal(bool waitUntilWritten) {
  PreferenceData().getToken();  // loads the entries
  // The entries are loaded before "loaded" is signalled, so the parent can change the keyring
  // between the load and the save.
  signalStep("loaded");
  if (!awaitStep("go")) {
    std::cerr << "no go from the test\n";
    return 3;
  }
  PreferenceData().saveCredentials(kProbePlayer.email, kProbePlayer.password, kProbePlayer.token, kProbePlayer.userId);
  // The flush is bounded to 30 seconds. The line reads "failed" alone when no key failed;
  // otherwise the keys follow one blank and are joined by commas, so keys email and token give
  // "failed email,token".
  const auto store = platform::defaultSecureStore();
  store->flush(std::chrono::seconds(30));
  std::string failed = "failed";
  const char* separator = " ";
  for (const auto& key : store->failedKeys()) {
    failed += separator + key;
    separator = ",";
  }
  printLine(failed);
  // "tried" comes after the failed line was flushed, so the parent can read that line once the
  // file appears.
  signalStep("tried");
  if (waitUntilWritten) {
    // Only log-in-and-wait waits, for up to 90 seconds; log-in-and-exit returns right after
    // "tried".
    const bool written = store->waitUntilWritten(std::chrono::seconds(90));
    printLine(written ? "written" : "not written");
  }
  return 0;
}

void runSession() {
  platform::HttpClient::TestOptions options;
  if (const char* file = std::getenv(kCaFileVariable)) options.caFile = file;
  std::istringstream entries(std::getenv(kConnectToVariable) != nullptr ? std::getenv(kConnectToVariable) : "");
  // Extraction with >> splits on any whitespace, so the entries are blank-separated; an unset
  // variable gives an empty stream and no entries.
  for (std::string entry; entries >> entry;) options.connectTo.push_back(entry);
  platform::HttpClient::setTestOptions(options);

  auto& sdk = Tavren::instance();
  sdk.initialize(ApiEnvironment::DEV);
  runCall("log-in", "succeeded", [&sdk](ResultCallback result) {
    sdk.player()->logIn(*kProbePlayer.email, *kProbePlayer.password, std::move(result));
  });
  runCall("currencies", "answered", [&sdk](ResultCallback result) { sdk.utils()->getCurrencyList(std::move(result)); });
  // What the start sent is answered too before the keychain is left.
  platform::MainQueue::main().runUntil([] { return platform::HttpClient::shared().inFlight() == 0; },
                                       std::chrono::seconds(30));
  // Then runs the completions still queued, so callbacks posted by the last answers run before the
  // probe returns.
  platform::MainQueue::main().runPending();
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
  // Both names share one routine; the flag is true only for log-in-and-wait.
  if (name == "log-in-and-wait" || name == "log-in-and-exit") return logInAfterSignal(name == "log-in-and-wait");
  if (name == "put-token") {
    DirectKeyring store;
    Credentials player = kProbePlayer;
    player.token = std::getenv(kTokenVariable);
    putCredentials(store, player);
    return 0;
  }
  if (name == "session") {
    runSession();
    return 0;
  }
  if (name == "unreachable") {
    // Goes through DirectKeyring for the store's own answers, then through PreferenceData to show
    // what the library keeps, and removes the credentials at the end.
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

// Copies env so the caller's vector is left unchanged, then adds the probe variable. If the child
// prints fewer than two lines, the missing ones stay empty, so callers check the "stored " and
// "reads " prefixes.
CredentialsProbe probeCredentialsInChild(const std::vector<EnvChange>& env) {
  CredentialsProbe probe;
  std::vector<EnvChange> childEnv = env;
  childEnv.push_back({kProbeVariable, "credentials"});
  probe.run = runChild({selfExecutable()}, childEnv, std::chrono::seconds(30));
  std::istringstream lines(probe.run.output);
  std::getline(lines, probe.storedLine);
  std::getline(lines, probe.readsLine);
  return probe;
}

}  // namespace tavren::test
