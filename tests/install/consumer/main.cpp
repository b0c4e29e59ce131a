// Uses a few public functions of the installed library; exits 0 when they
// behave, 1 (naming the check) otherwise.
#if __has_include(<tavren/TavrenSDK.hpp>)
#include <tavren/TavrenSDK.hpp>
#endif
#include <tavren/core/Observable.hpp>
#include <tavren/platform/MainQueue.hpp>
#include <tavren/platform/SecureStore.hpp>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

int failures = 0;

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
  check(seen == std::vector<std::string>{"second", "second"}, "observers see the value current when they run");

  tavren::platform::installSecureStore(std::make_shared<tavren::platform::MemorySecureStore>());
  auto store = tavren::platform::sharedSecureStore();
  check(store->save("token", "abc"), "save");
  check(store->read("token") == std::optional<std::string>("abc"), "read after save");
  check(store->remove("token") && !store->read("token"), "remove");

  if (failures == 0) std::cout << "consumer: installed TavrenSDK works\n";
  return failures == 0 ? 0 : 1;
}
