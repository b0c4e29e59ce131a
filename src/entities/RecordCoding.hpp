#pragma once

// The members that every record source would otherwise spell out alike. A
// record's source defines its field table, then names what it offers:
//
//   TAVREN_RECORD_CODING(R)            decoding through EntityAccess (both readers), and encode()
//   TAVREN_RECORD_JSON_CONSTRUCTOR(R)  explicit R(const nlohmann::json&)
//   TAVREN_RECORD_JSON_TEXT(R)         jsonData() and jsonString(encoding)
//
// Macros, because member functions of a plain class can only be defined by
// writing them out; every body forwards to a template in EntityCoding.hpp
// (FastCoding.hpp lets its readers walk a simdjson DOM).

#include "entities/EntityCoding.hpp"
#include "entities/FastCoding.hpp"

// R names a type, which cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TAVREN_RECORD_CODING(R)                                                                          \
  bool EntityAccess::decode(const nlohmann::json& json, R& record, DecodeFailure* failure) {             \
    return coding::decodeFields(json, record, R::fieldTable(), failure);                                 \
  }                                                                                                      \
  bool EntityAccess::decodeFast(const simdjson::dom::element& json, R& record, DecodeFailure* failure) { \
    return coding::decodeFields(json, record, R::fieldTable(), failure);                                 \
  }                                                                                                      \
  nlohmann::json R::encode() const { return coding::encodeFields(*this, fieldTable()); }
// NOLINTEND(bugprone-macro-parentheses)

#define TAVREN_RECORD_JSON_CONSTRUCTOR(R) \
  R::R(const nlohmann::json& json) { coding::decodeOrThrow(json, *this); }

#define TAVREN_RECORD_JSON_TEXT(R)                                        \
  Bytes R::jsonData() const { return coding::jsonData(encode()); }        \
  std::optional<std::string> R::jsonString(TextEncoding encoding) const { \
    return coding::jsonString(encode(), encoding);                        \
  }
