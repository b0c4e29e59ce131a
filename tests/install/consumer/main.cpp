// Uses a few public functions of the installed library; exits 0 when they
// behave, 1 (naming the check) otherwise.
#if __has_include(<tavren/TavrenSDK.hpp>)
#include <tavren/TavrenSDK.hpp>
#endif
#include <tavren/TavrenSDKVersion.hpp>
#include <tavren/core/DecodingError.hpp>
#include <tavren/core/Observable.hpp>
#include <tavren/entities/Player.hpp>
#include <tavren/facade/Tavren.hpp>
#include <tavren/facade/Version.hpp>
#include <tavren/platform/MainQueue.hpp>
#include <tavren/platform/SecureStore.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#if !defined(TAVREN_SDK_VERSION_MAJOR) || TAVREN_SDK_VERSION_MAJOR < 1
#error "TAVREN_SDK_VERSION_MAJOR is not usable in #if"
#endif

namespace {

// Count of failed checks; main exits 1 when it is not zero.
int failures = 0;

// Reports the failed check by name and carries on, so one run lists every failure.
void check(bool ok, const char* what) {
  if (!ok) {
    std::cerr << "consumer: " << what << " failed\n";
    ++failures;
  }
}

}  // namespace

int main() {
  auto& queue = tavren::platform::MainQueue::main();
  std::vector<int> ran;
  // Tasks posted with async wait for runPending, which runs them in posting order and returns how
  // many ran.
  queue.async([&] { ran.push_back(1); });
  queue.async([&] { ran.push_back(2); });
  check(ran.empty(), "async never runs a task inline");
  check(queue.runPending() == 2, "runPending runs the queued tasks");
  check(ran == std::vector<int>{1, 2}, "tasks run in order");

  auto value = tavren::Observable<std::string>::make("first");
  auto observer = std::make_shared<int>(0);
  std::vector<std::string> seen;
  value->observe(observer, [&](const std::string& v) { seen.push_back(v); });
  value->setValue("second");
  queue.runPending();
  // Both entries are "second": the observer's first call and the call queued by setValue both run
  // after setValue, and each reads the current value.
  check(seen == std::vector<std::string>{"second", "second"}, "observers see the value current when they run");

  // The in-memory store is installed before initialize and the log-in, so what the log-in saves
  // can be read back from it.
  tavren::platform::installSecureStore(std::make_shared<tavren::platform::MemorySecureStore>());
  auto store = tavren::platform::sharedSecureStore();
  check(store->save("token", "abc"), "save");
  check(store->read("token") == std::optional<std::string>("abc"), "read after save");
  check(store->remove("token") && !store->read("token"), "remove");

  // A host's own test: the built-in offline answers, with the in-memory store
  // installed above, which receives what the log-in saves.
  tavren::Tavren::useOfflineAnswers();
  auto& sdk = tavren::Tavren::instance();
  sdk.initialize(tavren::ApiEnvironment::PROD);
  bool answered = false;
  bool loggedIn = false;
  sdk.player()->logIn("jane@example.com", "s3cret", [&](const std::function<void()>& inner) {
    answered = true;
    try {
      inner();
      loggedIn = true;
    } catch (const std::exception& e) {
      std::cerr << "consumer: offline log-in: " << e.what() << "\n";
    }
  });
  // Pumps for up to 10 seconds, until the result has run and islogin reports true.
  queue.runUntil([&] { return answered && sdk.player()->islogin()->value(); }, std::chrono::seconds(10));
  check(loggedIn && sdk.player()->islogin()->value(), "an offline log-in succeeds");
  check(store->read("token").has_value() && store->read("password") == std::optional<std::string>("s3cret"),
        "the log-in saves into the installed store");

  // Records built by the library from the host's JSON; its errors are caught
  // by their own type.
  const tavren::Player player(nlohmann::json{{"email", "a@b.example"}, {"email_verified", true}});
  check(player.email() == std::optional<std::string>("a@b.example") && player.emailVerified() == true,
        "a record decodes the host's JSON");
  // The default text tells "nothing thrown" apart from "thrown with another type".
  std::string keyPath = "(nothing thrown)";
  try {
    // email_verified holds a string where the record reads a bool, so decoding fails and the
    // error's keyPath names that key.
    tavren::Player(nlohmann::json{{"email_verified", "yes"}});
  } catch (const tavren::DecodingError& e) {
    keyPath = e.keyPath();
  } catch (...) {
    keyPath = "(another type)";
  }
  check(keyPath == "email_verified", "a decoding failure is caught as tavren::DecodingError");

  // The compile-time version and the library's values come from one version.
  const std::string fromMacros = std::to_string(TAVREN_SDK_VERSION_MAJOR) + "." +
                                 std::to_string(TAVREN_SDK_VERSION_MINOR) + "." +
                                 std::to_string(TAVREN_SDK_VERSION_PATCH);
  // The three number macros, joined with dots, must equal the version text.
  check(fromMacros == TAVREN_SDK_VERSION_STRING, "version macros agree with the version text");
  check(std::string(tavren::TavrenSDKVersionString) == TAVREN_SDK_VERSION_STRING,
        "TavrenSDKVersionString is the header's version");
  // The number is major and minor read as a decimal; for example, major 1 and minor 4 give 1.4.
  check(tavren::TavrenSDKVersionNumber ==
            std::stod(std::to_string(TAVREN_SDK_VERSION_MAJOR) + "." + std::to_string(TAVREN_SDK_VERSION_MINOR)),
        "TavrenSDKVersionNumber is major.minor");

  if (failures == 0) std::cout << "consumer: installed TavrenSDK works\n";
  // Exit status 0 only when every check passed.
  return failures == 0 ? 0 : 1;
}
