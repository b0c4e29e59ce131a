#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "tavren/core/Bytes.hpp"

namespace tavren {

/// The value under "result" of an answer body that parses as a non-empty JSON
/// object with that key; absent otherwise. The caller checks its kind.
std::optional<nlohmann::json> extractResultValue(const std::optional<Bytes>& data);

/// The "result" object of an answer body, written out again as indented JSON;
/// absent when the body is missing, not JSON, not a non-empty object, has no
/// "result", or "result" is not an object.
std::optional<Bytes> extractResultData(const std::optional<Bytes>& data);

}  // namespace tavren
