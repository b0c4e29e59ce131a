#pragma once

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <chrono>
#include <functional>

#include "platform/BoundedCalls.hpp"
#include "platform/KeyringBackend.hpp"

namespace tavren::platform {

// The calls every Secret Service operation is made of: the session bus and
// the service object, reached within one bound, one operation at a time in
// the process.

// Takes ownership of a GError (none: no fault).
KeyringFault consume(GError* error);

using Operation = std::function<KeyringFault(BoundedCalls&, GDBusConnection*, SecretService*)>;

// Runs `operation` against the service, one operation at a time in the
// process, within `bound`. When the service could not be reached or did not
// answer, it is not tried again for a while: operations fail at once with
// that same fault.
KeyringFault withService(std::chrono::milliseconds bound, const Operation& operation);

// One method call to the service; the reply, or nothing with `fault` set.
GVariant* callService(BoundedCalls& calls, GDBusConnection* bus, const char* path, const char* interface,
                      const char* method, GVariant* arguments, const GVariantType* replyType, KeyringFault& fault);

}  // namespace tavren::platform
