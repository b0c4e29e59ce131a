#include "services/AnswerReader.hpp"

#include <string>

namespace tavren {

std::optional<Bytes> extractResultData(const std::optional<Bytes>& data) {
  std::optional<Bytes> written;
  answer::readPayload<NlohmannReader>(data, [&written](const nlohmann::json& payload) {
    if (!payload.is_object()) return;
    try {
      const std::string text = payload.dump(2);
      written.emplace(text.begin(), text.end());
    } catch (...) {
      // A text that is not valid UTF-8 cannot be written out: no bytes.
    }
  });
  return written;
}

}  // namespace tavren
