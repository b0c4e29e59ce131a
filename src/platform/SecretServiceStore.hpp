#pragma once

#include <memory>

#include "tavren/platform/SecureStore.hpp"

namespace tavren::platform {

/// The Secret Service store over libsecret: one item per key in the default
/// collection, under the library's own schema. When no Secret Service can be
/// reached, reads give nothing and saves fail, within a bounded time.
std::shared_ptr<SecureStore> makeSecretServiceStore();

}  // namespace tavren::platform
