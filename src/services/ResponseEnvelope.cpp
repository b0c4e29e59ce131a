/*
 * Unwraps the "result" member of an answer body, either as parsed JSON or as an object
 * re-serialized into bytes with two-space indentation.
 */
#include "services/ResponseEnvelope.hpp"

#include <string>
#include <utility>

#include "entities/FastReader.hpp"

namespace tavren {

std::optional<nlohmann::json> extractResultValue(const std::optional<Bytes>& data) {
  return fast::nlohmannReader::resultValue(data);
}

std::optional<Bytes> extractResultData(const std::optional<Bytes>& data) {
  const std::optional<nlohmann::json> result = extractResultValue(data);
  if (!result || !result->is_object()) return std::nullopt;
  // dump throws on text that is not valid UTF-8, and that case yields no data.
  try {
    const std::string text = result->dump(2);
    return Bytes(text.begin(), text.end());
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tavren
