#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "entities/EntityCoding.hpp"
#include "tavren/core/DecodingError.hpp"

namespace tavren::test {

/// The key path a failed decoding names, or absent when `json` decodes. Also
/// checks that the non-throwing decoding agrees.
template <class R>
std::optional<std::string> failurePath(const nlohmann::json& json) {
  std::optional<std::string> path;
  try {
    R record(json);
  } catch (const DecodingError& error) {
    path = error.keyPath();
  }
  EXPECT_EQ(tryDecode<R>(json).has_value(), !path.has_value()) << json.dump();
  return path;
}

/// An optional field as JSON: null when absent.
template <class T>
nlohmann::json valueOf(const std::optional<T>& field) {
  if (!field) return nullptr;
  if constexpr (requires { field->encode(); }) {
    return field->encode();
  } else {
    return *field;
  }
}

}  // namespace tavren::test
