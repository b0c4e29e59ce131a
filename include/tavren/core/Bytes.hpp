#pragma once

#include <cstdint>
#include <vector>

namespace tavren {

/// Raw bytes, as sent to and received from the backend.
using Bytes = std::vector<std::uint8_t>;

}  // namespace tavren
