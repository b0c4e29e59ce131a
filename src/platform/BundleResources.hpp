#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "tavren/core/Bytes.hpp"

namespace tavren::platform {

/// One file embedded into the library at build time.
struct EmbeddedResource {
  const char* folder;
  const char* name;
  const char* type;
  const unsigned char* data;
  std::size_t size;
};

/// The embedded table (generated at build time).
const EmbeddedResource* embeddedResources(std::size_t& count);

/// The bytes of the resource `name`.`type` in `folder`; nothing when missing.
std::optional<Bytes> loadResource(std::string_view folder, std::string_view name, std::string_view type);

}  // namespace tavren::platform
