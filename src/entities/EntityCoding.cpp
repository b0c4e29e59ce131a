/*
 * Turns JSON text into documents and encoded records back into text. parseDocument reports text
 * that is not JSON as a DecodingError with an empty key path. isRepresentable checks text against
 * ASCII or well-formed UTF-8. jsonString and jsonDictionary report failure by returning absent
 * instead, and jsonDictionary also catches any exception.
 */
#include "entities/EntityCoding.hpp"

namespace tavren::coding {
namespace {

// A byte of 0x80 or more is outside ASCII. Empty text passes.
bool isAscii(std::string_view text) noexcept {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view text) noexcept {
  // The bytes are read as unsigned, so that values of 0x80 and up compare as numbers and not as
  // negative chars.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    const unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    // low and high bound only the first trailing byte. After a lead of 0xE0 that byte must be 0xA0
    // or more, which rules out overlong forms. After 0xED it must be at most 0x9F, which rules out
    // surrogates.
    int trailing = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      trailing = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      trailing = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trailing = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      // Leads 0xC0, 0xC1 and 0xF5 and up, and stray continuation bytes, land here.
      return false;
    }
    // The lead and all its trailing bytes must fit. For example, a lead of 0xE2 needs three bytes
    // left, so end - p of 2 fails.
    if (end - p <= trailing) return false;
    if (p[1] < low || p[1] > high) return false;
    for (int i = 2; i <= trailing; ++i) {
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    }
    p += trailing + 1;
  }
  return true;
}

std::string_view asText(const Bytes& data) noexcept {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

}  // namespace

nlohmann::json parseDocument(std::string_view text) {
  // Without exceptions, text that will not parse, empty text included, comes back as a discarded
  // value.
  nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) throw DecodingError("", "the data is not valid JSON text");
  return document;
}

nlohmann::json parseDocument(const Bytes& data) { return parseDocument(asText(data)); }

bool isRepresentable(std::string_view text, TextEncoding encoding) noexcept {
  switch (encoding) {
    case TextEncoding::ascii:
      return isAscii(text);
    case TextEncoding::utf8:
      return isValidUtf8(text);
  }
  // Reached only for a value outside the enum's named cases.
  return false;
}

Bytes jsonData(const nlohmann::json& encoded) {
  const std::string text = encoded.dump();
  return Bytes(text.begin(), text.end());
}

std::optional<std::string> jsonString(const nlohmann::json& encoded, TextEncoding encoding) {
  std::string text = encoded.dump();
  if (!isRepresentable(text, encoding)) return std::nullopt;
  return text;
}

std::optional<nlohmann::json> jsonDictionary(const nlohmann::json& encoded) noexcept {
  try {
    const Bytes data = jsonData(encoded);
    const std::string_view text = asText(data);
    // The dumped text must be valid UTF-8 before it is parsed back. Only an object result is kept,
    // so an encoded array or scalar gives absent.
    if (!isValidUtf8(text)) return std::nullopt;
    nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object()) return std::nullopt;
    return document;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tavren::coding
