/*
 * Reads and writes the credential entries through the process-wide secure store, fetched afresh on
 * each call. Reads substitute a fallback for a missing entry, so callers always get a string.
 */
#include "manager/PreferenceData.hpp"

#include "tavren/platform/SecureStore.hpp"
#include "tavren_build/BuildSettings.hpp"

namespace tavren {
namespace {

std::string readOr(const char* key, std::string fallback) {
  // A missing entry yields fallback, while a stored empty string is returned as it is, not
  // replaced.
  auto value = platform::sharedSecureStore()->read(key);
  return value ? std::move(*value) : std::move(fallback);
}

}  // namespace

const char* PreferenceData::fallbackEmail() { return settings::kFallbackEmail; }

void PreferenceData::saveCredentials(const std::optional<std::string>& email,
                                     const std::optional<std::string>& password,
                                     const std::optional<std::string>& token,
                                     const std::optional<std::string>& userId) {
  // Both token and userId are needed; without either one nothing is written, not even the email or
  // password.
  if (!token || !userId) return;
  auto store = platform::sharedSecureStore();
  // Each save's outcome is ignored: a failed one leaves its entry as it was.
  if (email) store->save(kEmailKey, *email);
  if (password) store->save(kPasswordKey, *password);
  store->save(kTokenKey, *token);
  store->save(kUserIdKey, *userId);
}

void PreferenceData::removeCredentials() {
  auto store = platform::sharedSecureStore();
  // Removes every key in the platform's listed order, and ignores the outcome of each removal.
  for (const char* key : platform::CredentialKeys::kInOrder) store->remove(key);
}

std::string PreferenceData::getToken() { return readOr(kTokenKey, ""); }
std::string PreferenceData::getPassword() { return readOr(kPasswordKey, ""); }
std::string PreferenceData::getUserId() { return readOr(kUserIdKey, ""); }
// Only the email falls back to a build setting instead of the empty string.
std::string PreferenceData::getEmail() { return readOr(kEmailKey, settings::kFallbackEmail); }

}  // namespace tavren
