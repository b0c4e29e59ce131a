/*
 * Drives the Secret Service daemon on the session bus directly over D-Bus, so tests can lock and
 * unlock its default collection, find the daemon's process id and kill it. call connects for each
 * request and returns the reply or null, discarding any error. defaultCollection resolves the
 * "default" alias that lock and unlock act on. Unlocking takes the keyring password from the
 * environment.
 */
#include "KeyringControl.hpp"

#include <gio/gio.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace tavren::test {
namespace {

constexpr const char* kService = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr int kCallTimeoutMs = 10000;

// A call to the keyring daemon on the session bus; the reply, or null.
GVariant* call(const char* path, const char* interface, const char* method, GVariant* arguments,
               const char* replyType) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_error_free(error);
    // Sinking and then unreffing frees arguments that are still floating; on the other path,
    // g_dbus_connection_call_sync consumes them.
    g_variant_unref(g_variant_ref_sink(arguments));
    return nullptr;
  }
  // A reply whose type differs from replyType comes back as an error, so callers get null rather
  // than a reply of the wrong shape.
  GVariant* reply =
      g_dbus_connection_call_sync(bus, kService, path, interface, method, arguments, G_VARIANT_TYPE(replyType),
                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (error) g_error_free(error);
  return reply;
}

std::string defaultCollection() {
  GVariant* reply =
      call(kServicePath, "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"), "(o)");
  if (!reply) return {};
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  // The "&o" form borrows from reply, so the path is copied before reply is released. The path "/"
  // means no collection has the alias and maps to empty text.
  std::string result = std::strcmp(path, "/") == 0 ? "" : path;
  g_variant_unref(reply);
  return result;
}

}  // namespace

bool lockDefaultCollection() {
  const std::string collection = defaultCollection();
  if (collection.empty()) return false;
  const gchar* paths[] = {collection.c_str()};
  GVariant* reply = call(kServicePath, "org.freedesktop.Secret.Service", "Lock",
                         g_variant_new("(@ao)", g_variant_new_objv(paths, 1)), "(aoo)");
  if (!reply) return false;
  GVariant* locked = g_variant_get_child_value(reply, 0);
  // Lock answers with the objects it locked and a prompt path; success here means exactly one
  // object is listed as locked.
  const bool done = g_variant_n_children(locked) == 1;
  g_variant_unref(locked);
  g_variant_unref(reply);
  return done;
}

bool unlockDefaultCollection() {
  const char* password = std::getenv(kKeyringPasswordVariable);
  const std::string collection = defaultCollection();
  if (!password || collection.empty()) return false;
  // A plain session carries the password as it is; the daemon is private to the test run.
  GVariant* opened = call(kServicePath, "org.freedesktop.Secret.Service", "OpenSession",
                          g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
  if (!opened) return false;
  const gchar* session = nullptr;
  GVariant* output = nullptr;
  g_variant_get(opened, "(v&o)", &output, &session);
  GVariant* secret =
      g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                    g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, std::strlen(password), 1), "text/plain");
  // gnome-keyring's own way to unlock without a prompt.
  GVariant* reply = call(kServicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                         "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", collection.c_str(), secret), "()");
  // session is borrowed from opened, so it is copied before opened is released. The session is
  // then closed whether or not the unlock call succeeded.
  const std::string sessionPath = session;
  g_variant_unref(output);
  g_variant_unref(opened);
  if (GVariant* closed =
          call(sessionPath.c_str(), "org.freedesktop.Secret.Session", "Close", g_variant_new("()"), "()")) {
    g_variant_unref(closed);
  }
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

// Asks the bus itself for the process id of the connection that owns the service name; 0 on any
// failure.
pid_t secretServicePid() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_error_free(error);
    return 0;
  }
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets"),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    g_error_free(error);
    return 0;
  }
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<pid_t>(pid);
}

bool replaceDaemon() {
  const pid_t daemon = secretServicePid();
  if (daemon <= 0 || kill(daemon, SIGKILL) != 0) return false;
  // Polls for up to 10 s (500 × 20 ms). Any answer other than the killed id counts as replaced,
  // including 0 when the name has no owner yet or the query fails.
  for (int i = 0; i < 500; ++i) {
    if (secretServicePid() != daemon) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace tavren::test
