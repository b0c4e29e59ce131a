#pragma once

namespace tavren {

/// Text encodings accepted by the records' text helpers.
enum class TextEncoding {
  utf8,
  ascii,  ///< 7-bit ASCII
};

}  // namespace tavren
