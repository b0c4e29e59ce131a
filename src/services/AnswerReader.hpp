#pragma once

// Reading records from an answer body. Every service operation that reads a
// record goes through one of these three, and nothing else in the services
// parses a body.

#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "entities/EntityCoding.hpp"
#include "services/ResponseEnvelope.hpp"
#include "tavren/core/Bytes.hpp"

namespace tavren::answer {

/// The record under "result" when the body parses as a non-empty JSON object
/// whose "result" is an object that decodes as R; absent otherwise.
template <class R>
std::optional<R> object(const std::optional<Bytes>& body) {
  const std::optional<nlohmann::json> result = extractResultValue(body);
  if (!result || !result->is_object()) return std::nullopt;
  return tryDecode<R>(*result);
}

/// The records of a "result" array that decode as R, in array order (elements
/// that do not decode are skipped); absent when there is no "result" array.
template <class R>
std::optional<std::vector<R>> array(const std::optional<Bytes>& body) {
  const std::optional<nlohmann::json> result = extractResultValue(body);
  if (!result || !result->is_array()) return std::nullopt;
  std::vector<R> records;
  records.reserve(result->size());
  for (const nlohmann::json& element : *result) {
    if (auto record = tryDecode<R>(element)) records.push_back(std::move(*record));
  }
  return records;
}

/// The first element of a "result" array that decodes as R; absent when none
/// does or there is no array.
template <class R>
std::optional<R> firstOf(const std::optional<Bytes>& body) {
  const std::optional<nlohmann::json> result = extractResultValue(body);
  if (!result || !result->is_array()) return std::nullopt;
  for (const nlohmann::json& element : *result) {
    if (auto record = tryDecode<R>(element)) return record;
  }
  return std::nullopt;
}

}  // namespace tavren::answer
