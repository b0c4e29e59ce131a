#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "tavren/platform/SecureStore.hpp"

namespace tavren::test {

/// The four credential texts, each possibly absent.
struct Credentials {
  std::optional<std::string> email;
  std::optional<std::string> password;
  std::optional<std::string> token;
  std::optional<std::string> userId;

  bool operator==(const Credentials&) const = default;
};

/// The four entries as the store holds them (absent: no entry).
Credentials storedCredentials(platform::SecureStore& store);

/// Writes the four entries as given, removing the absent ones.
void putCredentials(platform::SecureStore& store, const Credentials& credentials);

/// What PreferenceData's four reads give.
Credentials readCredentials();

/// What PreferenceData's reads must give when the store holds `entries`.
Credentials expectedReads(const Credentials& entries);

/// One line of text, and back (for handing credentials across processes).
std::string serialize(const Credentials& credentials);
Credentials parseCredentials(const std::string& line);

void PrintTo(const Credentials& credentials, std::ostream* out);

}  // namespace tavren::test
