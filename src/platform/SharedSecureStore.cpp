/*
 * Holds one process-wide SecureStore behind a mutex: the first read makes the default store unless
 * one was installed, and installing one replaces it for every later read.
 */
#include <memory>
#include <mutex>
#include <utility>

#include "platform/CachedSecureStore.hpp"
#include "tavren/platform/SecureStore.hpp"

namespace tavren::platform {
namespace {

struct StoreSlot {
  std::mutex mutex;
  std::shared_ptr<SecureStore> store;
};

StoreSlot& slot() {
  static auto* s = new StoreSlot();
  return *s;
}

}  // namespace

std::shared_ptr<SecureStore> sharedSecureStore() {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  if (!s.store) s.store = defaultSecureStore();
  return s.store;
}

// Installing null makes the next read build the default store again.
void installSecureStore(std::shared_ptr<SecureStore> store) {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  s.store = std::move(store);
}

}  // namespace tavren::platform
