#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "entities/EntityCoding.hpp"
#include "tavren/core/Bytes.hpp"

namespace tavren {

/// The value under "result" of an answer body that parses as a non-empty JSON
/// object with that key; absent otherwise. The caller checks its kind.
std::optional<nlohmann::json> extractResultValue(const std::optional<Bytes>& data);

/// The "result" object of an answer body, written out again as indented JSON;
/// absent when the body is missing, not JSON, not a non-empty object, has no
/// "result", or "result" is not an object.
std::optional<Bytes> extractResultData(const std::optional<Bytes>& data);

/// The records of a "result" array that decode, in array order; elements that
/// do not decode (bare values included) are skipped.
template <class R>
std::vector<R> decodeElements(const nlohmann::json& array) {
  std::vector<R> records;
  records.reserve(array.size());
  for (const nlohmann::json& element : array) {
    if (auto record = tryDecode<R>(element)) records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace tavren
