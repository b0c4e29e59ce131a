#include "services/ResponseEnvelope.hpp"

#include <string>
#include <utility>

namespace tavren {

std::optional<nlohmann::json> extractResultValue(const std::optional<Bytes>& data) {
  if (!data) return std::nullopt;
  nlohmann::json document = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
  auto* object = document.get_ptr<nlohmann::json::object_t*>();
  if (object == nullptr || object->empty()) return std::nullopt;
  const auto found = object->find("result");
  if (found == object->end()) return std::nullopt;
  return std::optional<nlohmann::json>(std::move(found->second));
}

std::optional<Bytes> extractResultData(const std::optional<Bytes>& data) {
  const std::optional<nlohmann::json> result = extractResultValue(data);
  if (!result || !result->is_object()) return std::nullopt;
  try {
    const std::string text = result->dump(2);
    return Bytes(text.begin(), text.end());
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tavren
