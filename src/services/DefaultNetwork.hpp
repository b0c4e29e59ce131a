#pragma once

#include <memory>

#include "network/NetworkProvider.hpp"

namespace tavren {

/// The network layer a dependencies record makes on first read: the
/// process-wide NetworkService, or the offline answers once chosen.
std::shared_ptr<NetworkProvider> defaultNetwork();

/// From now on, records that have not made their network layer yet answer
/// from the library's built-in offline answers.
void useOfflineNetwork();

}  // namespace tavren
