/*
 * Moves the four credential entries between a SecureStore, PreferenceData and a one-line text
 * form. Every helper walks kFields, so all agree on one key-to-member mapping and on the field
 * order that serialize and parseCredentials share.
 */
#include "Credentials.hpp"

#include <sstream>
#include <vector>

#include "manager/PreferenceData.hpp"
#include "tavren_build/BuildSettings.hpp"

namespace tavren::test {
namespace {

using Field = std::optional<std::string> Credentials::*;

struct Named {
  const char* key;
  Field field;
};

// This order is the field order of serialized lines and printed output; changing it changes both.
constexpr Named kFields[] = {
    {PreferenceData::kEmailKey, &Credentials::email},
    {PreferenceData::kPasswordKey, &Credentials::password},
    {PreferenceData::kTokenKey, &Credentials::token},
    {PreferenceData::kUserIdKey, &Credentials::userId},
};

}  // namespace

Credentials storedCredentials(platform::SecureStore& store) {
  Credentials result;
  for (const auto& [key, field] : kFields) result.*field = store.read(key);
  return result;
}

void putCredentials(platform::SecureStore& store, const Credentials& credentials) {
  for (const auto& [key, field] : kFields) {
    const auto& value = credentials.*field;
    if (value) {
      store.save(key, *value);
    } else {
      store.remove(key);
    }
  }
}

Credentials readCredentials() {
  PreferenceData data;
  return {data.getEmail(), data.getPassword(), data.getToken(), data.getUserId()};
}

// Only email has a fallback when absent; the other three read as empty text.
Credentials expectedReads(const Credentials& entries) {
  return {entries.email.value_or(settings::kFallbackEmail), entries.password.value_or(""), entries.token.value_or(""),
          entries.userId.value_or("")};
}

// Each field is "-" when absent, or "+" and the text with '\' and ' '
// escaped; fields are separated by single blanks.
std::string serialize(const Credentials& credentials) {
  std::string out;
  for (const auto& [key, field] : kFields) {
    if (!out.empty()) out += ' ';
    const auto& value = credentials.*field;
    if (!value) {
      out += '-';
      continue;
    }
    out += '+';
    for (char c : *value) {
      if (c == '\\' || c == ' ') out += '\\';
      out += c;
    }
  }
  return out;
}

Credentials parseCredentials(const std::string& line) {
  std::vector<std::optional<std::string>> values;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '-') {
      values.emplace_back();
      ++i;
    } else {
      std::string text;
      for (++i; i < line.size() && line[i] != ' '; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        text += line[i];
      }
      values.emplace_back(std::move(text));
    }
    if (i < line.size() && line[i] == ' ') ++i;
  }
  // Missing trailing fields come back absent, and fields past the fourth are dropped.
  values.resize(4);
  return {values[0], values[1], values[2], values[3]};
}

void PrintTo(const Credentials& credentials, std::ostream* out) {
  const char* separator = "{";
  for (const auto& [key, field] : kFields) {
    const auto& value = credentials.*field;
    *out << separator << key << "=" << (value ? "\"" + *value + "\"" : std::string("(no entry)"));
    separator = ", ";
  }
  *out << "}";
}

}  // namespace tavren::test
