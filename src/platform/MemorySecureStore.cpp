/*
 * Keeps entries in a map, each call under mutex_. save and remove always return true, including
 * when the removed key is missing.
 */
#include "tavren/platform/SecureStore.hpp"

namespace tavren::platform {

bool MemorySecureStore::save(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  entries_[key] = value;
  return true;
}

std::optional<std::string> MemorySecureStore::read(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

bool MemorySecureStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  entries_.erase(key);
  return true;
}

}  // namespace tavren::platform
