/*
 * Scans the build-time table in order, matching folder, name and type exactly, and copies the
 * bytes of the first match.
 */
#include "platform/BundleResources.hpp"

namespace tavren::platform {

std::optional<Bytes> loadResource(std::string_view folder, std::string_view name, std::string_view type) {
  std::size_t count = 0;
  const EmbeddedResource* table = embeddedResources(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& r = table[i];
    if (folder == r.folder && name == r.name && type == r.type) return Bytes(r.data, r.data + r.size);
  }
  return std::nullopt;
}

}  // namespace tavren::platform
