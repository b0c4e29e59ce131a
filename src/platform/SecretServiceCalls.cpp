#include "platform/SecretServiceCalls.hpp"

#include <mutex>
#include <string>

#include "platform/SecretServiceStore.hpp"

namespace tavren::platform {
namespace {

using Clock = std::chrono::steady_clock;

// State shared by every store object: one service object of our own (not
// libsecret's process-wide one, which a host may use too), so operations are
// serialised here, and they all run on one private main context. Each operation iterates it, so signals the
// service sends and late completions of calls given up on are handled there
// rather than piling up.
struct ProcessState {
  std::mutex mutex;
  GMainContext* context = g_main_context_new();
  // Opened on first use; dropped after a fault other than a locked
  // collection, so a daemon that was replaced gets a fresh session.
  SecretService* service = nullptr;
  std::string serviceOwner;  // the daemon's unique bus name when it was opened
  Clock::time_point failFastUntil{};
  KeyringFault failFastFault = KeyringFault::none;
};

ProcessState& processState() {
  static auto* state = new ProcessState();
  return *state;
}

// What a failed call means.
KeyringFault classify(const GError* error) {
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED:  // our deadline
      case G_IO_ERROR_TIMED_OUT:
        return KeyringFault::timedOut;
      case G_IO_ERROR_CLOSED:
      case G_IO_ERROR_NOT_FOUND:
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_CONNECTION_CLOSED:
        return KeyringFault::noBus;
      default:
        return KeyringFault::failed;
    }
  }
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
        return KeyringFault::timedOut;
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        return KeyringFault::noService;
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
        return KeyringFault::noBus;
      default:
        return KeyringFault::failed;
    }
  }
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) return KeyringFault::locked;
  return KeyringFault::failed;
}

// The session bus (a new reference), or nothing with `fault` set. A bus that
// does not answer in time counts as none.
GDBusConnection* connectBus(BoundedCalls& calls, KeyringFault& fault) {
  fault = KeyringFault::noBus;
  auto done = calls.run([&](GAsyncReadyCallback callback, gpointer data) {
    g_bus_get(G_BUS_TYPE_SESSION, calls.cancellable(), callback, data);
  });
  if (!done) return nullptr;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(done->result, &error);
  if (error) g_error_free(error);
  if (!bus) return nullptr;
  // The session bus going away must not end the host's process.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  fault = KeyringFault::none;
  return bus;
}

bool startsFailFast(KeyringFault fault) { return unreachable(fault) || fault == KeyringFault::timedOut; }

// The unique bus name of the daemon behind `service`, as last seen.
std::string ownerOf(SecretService* service) {
  gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service));
  std::string result = owner ? owner : "";
  g_free(owner);
  return result;
}

// Our service object, opened when there is none or when another daemon has
// taken the service's name since (its session was with the one before);
// null with `fault` set.
SecretService* openService(BoundedCalls& calls, ProcessState& state, KeyringFault& fault) {
  fault = KeyringFault::none;
  SecretService*& service = state.service;
  if (service && ownerOf(service) == state.serviceOwner) return service;
  g_clear_object(&service);
  auto done = calls.run([&](GAsyncReadyCallback callback, gpointer data) {
    secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, calls.cancellable(), callback, data);
  });
  if (!done) {
    fault = KeyringFault::timedOut;
    return nullptr;
  }
  GError* error = nullptr;
  service = secret_service_open_finish(done->result, &error);
  fault = consume(error);
  if (!service && fault == KeyringFault::none) fault = KeyringFault::failed;
  if (service) state.serviceOwner = ownerOf(service);
  return service;
}

}  // namespace

KeyringFault consume(GError* error) {
  if (!error) return KeyringFault::none;
  const KeyringFault fault = classify(error);
  g_error_free(error);
  return fault;
}

KeyringFault withService(std::chrono::milliseconds bound, const Operation& operation) {
  auto& state = processState();
  std::lock_guard lock(state.mutex);
  if (Clock::now() < state.failFastUntil) return state.failFastFault;
  KeyringFault fault = KeyringFault::noBus;
  {
    BoundedCalls calls(state.context, bound);
    if (GDBusConnection* bus = connectBus(calls, fault)) {
      if (SecretService* service = openService(calls, state, fault)) fault = operation(calls, bus, service);
      g_object_unref(bus);
    }
  }
  if (fault != KeyringFault::none && fault != KeyringFault::locked) g_clear_object(&state.service);
  const bool failFast = startsFailFast(fault);
  state.failFastUntil = failFast ? Clock::now() + SecretServiceStore::kRetryAfter : Clock::time_point{};
  state.failFastFault = fault;
  return fault;
}

GVariant* callService(BoundedCalls& calls, GDBusConnection* bus, const char* path, const char* interface,
                      const char* method, GVariant* arguments, const GVariantType* replyType, KeyringFault& fault) {
  g_variant_ref_sink(arguments);
  auto done = calls.run([&](GAsyncReadyCallback callback, gpointer data) {
    g_dbus_connection_call(bus, "org.freedesktop.secrets", path, interface, method, arguments, replyType,
                           G_DBUS_CALL_FLAGS_NONE, -1, calls.cancellable(), callback, data);
  });
  g_variant_unref(arguments);
  fault = KeyringFault::timedOut;
  if (!done) return nullptr;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(bus, done->result, &error);
  fault = consume(error);
  return reply;
}

}  // namespace tavren::platform
