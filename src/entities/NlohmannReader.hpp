#pragma once

#include <utility>

#include <nlohmann/json.hpp>

#include "tavren/core/Bytes.hpp"

namespace tavren {

/// Reads JSON text with nlohmann's parser: the reference reader, whose
/// verdicts FastReader gives.
struct NlohmannReader {
  /// Parses `data` and hands its root value to `use`; false, without calling
  /// `use`, when the text is not JSON.
  template <class Use>
  static bool parse(const Bytes& data, Use&& use) {
    const nlohmann::json document = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (document.is_discarded()) return false;
    std::forward<Use>(use)(document);
    return true;
  }
};

}  // namespace tavren
