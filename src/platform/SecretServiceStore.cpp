#include "platform/SecretServiceStore.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tavren::platform {
namespace {

using Clock = std::chrono::steady_clock;

// How long a cancelled call may take to wind up before the caller stops
// waiting for it.
constexpr std::chrono::milliseconds kGrace{1000};

const SecretSchema* schema() {
  static const SecretSchema s = {
      SecretServiceStore::kSchemaName,
      SECRET_SCHEMA_NONE,
      {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// State shared by every store object. libsecret keeps one connection to the
// service per process, so operations are serialised here, and they all run
// on one private main context. Each operation iterates it, so signals the
// service sends and late completions of calls given up on are handled there
// rather than piling up.
struct ProcessState {
  std::mutex mutex;
  GMainContext* context = g_main_context_new();
  Clock::time_point unreachableUntil{};
};

ProcessState& processState() {
  static auto* state = new ProcessState();
  return *state;
}

// Where a call's completion lands. The callback owns a reference, so a call
// that was given up on may still complete later without touching freed memory.
struct Completion {
  GAsyncResult* result = nullptr;
  Completion() = default;
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;
  ~Completion() {
    if (result) g_object_unref(result);
  }
};

void onReady(GObject* /*source*/, GAsyncResult* result, gpointer data) {
  auto* completion = static_cast<std::shared_ptr<Completion>*>(data);
  (*completion)->result = G_ASYNC_RESULT(g_object_ref(result));
  delete completion;
}

// Runs asynchronous GIO calls one after another on the process-wide context
// under one deadline: at the deadline every call is cancelled, and a call that
// has still not completed a grace period later is given up on.
class BoundedCalls {
 public:
  BoundedCalls(GMainContext* context, std::chrono::milliseconds bound)
      : context_(context), cancellable_(g_cancellable_new()) {
    g_main_context_push_thread_default(context_);
    cancelTimer_ = addTimer(bound, &BoundedCalls::onDeadline);
    giveUpTimer_ = addTimer(bound + kGrace, &BoundedCalls::onGiveUp);
  }

  BoundedCalls(const BoundedCalls&) = delete;
  BoundedCalls& operator=(const BoundedCalls&) = delete;

  ~BoundedCalls() {
    for (GSource* timer : {cancelTimer_, giveUpTimer_}) {
      g_source_destroy(timer);
      g_source_unref(timer);
    }
    // Handle what is already due (signals from the service), within reason.
    for (int i = 0; i < 100 && g_main_context_iteration(context_, FALSE); ++i) {
    }
    g_main_context_pop_thread_default(context_);
    g_object_unref(cancellable_);
  }

  GCancellable* cancellable() const { return cancellable_; }

  /// Starts a call with start(callback, userData) and waits for it. Null when
  /// the call was given up on, or the deadline had passed before it started.
  std::shared_ptr<Completion> run(const std::function<void(GAsyncReadyCallback, gpointer)>& start) {
    if (gaveUp_ || g_cancellable_is_cancelled(cancellable_)) return nullptr;
    auto completion = std::make_shared<Completion>();
    start(&onReady, new std::shared_ptr<Completion>(completion));
    while (!completion->result && !gaveUp_) g_main_context_iteration(context_, TRUE);
    if (!completion->result) return nullptr;
    return completion;
  }

 private:
  GSource* addTimer(std::chrono::milliseconds after, GSourceFunc fire) {
    GSource* timer = g_timeout_source_new(static_cast<guint>(after.count()));
    g_source_set_callback(timer, fire, this, nullptr);
    g_source_attach(timer, context_);
    return timer;
  }

  static gboolean onDeadline(gpointer self) {
    g_cancellable_cancel(static_cast<BoundedCalls*>(self)->cancellable_);
    return G_SOURCE_REMOVE;
  }

  static gboolean onGiveUp(gpointer self) {
    static_cast<BoundedCalls*>(self)->gaveUp_ = true;
    return G_SOURCE_REMOVE;
  }

  GMainContext* context_;
  GCancellable* cancellable_;
  GSource* cancelTimer_ = nullptr;
  GSource* giveUpTimer_ = nullptr;
  bool gaveUp_ = false;
};

// What became of an operation. Only an unreachable service (no bus, no
// service on it, no answer in time) starts the fail-fast window.
enum class Outcome { ok, failed, unreachable };

bool isUnreachable(const GError* error) {
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED:  // our deadline
      case G_IO_ERROR_TIMED_OUT:
      case G_IO_ERROR_CLOSED:
      case G_IO_ERROR_NOT_FOUND:
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_CONNECTION_CLOSED:
        return true;
      default:
        return false;
    }
  }
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        return true;
      default:
        return false;
    }
  }
  return false;
}

// Takes ownership of a GError (none: ok).
Outcome consume(GError* error) {
  if (!error) return Outcome::ok;
  const Outcome outcome = isUnreachable(error) ? Outcome::unreachable : Outcome::failed;
  g_error_free(error);
  return outcome;
}

bool connectBus(BoundedCalls& calls) {
  auto done = calls.run([&](GAsyncReadyCallback callback, gpointer data) {
    g_bus_get(G_BUS_TYPE_SESSION, calls.cancellable(), callback, data);
  });
  if (!done) return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(done->result, &error);
  if (error) g_error_free(error);
  if (!bus) return false;
  // The session bus going away must not end the host's process.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  g_object_unref(bus);
  return true;
}

// Runs `operation` against the service, one operation at a time in the
// process, within `bound`. False when the service could not be reached or
// the operation failed; an unreachable service is then not tried again for
// a while.
bool withService(std::chrono::milliseconds bound, const std::function<Outcome(BoundedCalls&)>& operation) {
  auto& state = processState();
  std::lock_guard lock(state.mutex);
  if (Clock::now() < state.unreachableUntil) return false;
  Outcome outcome = Outcome::unreachable;
  {
    BoundedCalls calls(state.context, bound);
    if (connectBus(calls)) outcome = operation(calls);
  }
  state.unreachableUntil =
      outcome == Outcome::unreachable ? Clock::now() + SecretServiceStore::kRetryAfter : Clock::time_point{};
  return outcome == Outcome::ok;
}

Outcome store(BoundedCalls& calls, const std::string& key, const std::string& value) {
  const std::string label = "TavrenSDK " + key;
  SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
  auto done = calls.run([&](GAsyncReadyCallback callback, gpointer data) {
    secret_password_store_binary(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret, calls.cancellable(),
                                 callback, data, "key", key.c_str(), nullptr);
  });
  secret_value_unref(secret);
  if (!done) return Outcome::unreachable;
  GError* error = nullptr;
  const bool stored = secret_password_store_finish(done->result, &error);
  const Outcome outcome = consume(error);
  return outcome == Outcome::ok && !stored ? Outcome::failed : outcome;
}

Outcome clear(BoundedCalls& calls, const std::string& key) {
  auto done = calls.run([&](GAsyncReadyCallback callback, gpointer data) {
    secret_password_clear(schema(), calls.cancellable(), callback, data, "key", key.c_str(), nullptr);
  });
  if (!done) return Outcome::unreachable;
  GError* error = nullptr;
  // False without an error means there was nothing to remove.
  secret_password_clear_finish(done->result, &error);
  return consume(error);
}

std::string text(SecretValue* secret) {
  gsize length = 0;
  const gchar* bytes = secret_value_get(secret, &length);
  return bytes ? std::string(bytes, length) : std::string();
}

// The secret of a search result: already loaded by the search for a
// service item, otherwise asked for.
std::optional<std::string> secretOf(BoundedCalls& calls, SecretRetrievable* item, Outcome& outcome) {
  if (SECRET_IS_ITEM(item)) {
    if (SecretValue* secret = secret_item_get_secret(SECRET_ITEM(item))) {
      std::string result = text(secret);
      secret_value_unref(secret);
      return result;
    }
  }
  auto done = calls.run([&](GAsyncReadyCallback callback, gpointer data) {
    secret_retrievable_retrieve_secret(item, calls.cancellable(), callback, data);
  });
  if (!done) {
    outcome = Outcome::unreachable;
    return std::nullopt;
  }
  GError* error = nullptr;
  SecretValue* secret = secret_retrievable_retrieve_secret_finish(item, done->result, &error);
  outcome = consume(error);
  if (!secret) {
    if (outcome == Outcome::ok) outcome = Outcome::failed;
    return std::nullopt;
  }
  std::string result = text(secret);
  secret_value_unref(secret);
  return outcome == Outcome::ok ? std::optional<std::string>(std::move(result)) : std::nullopt;
}

}  // namespace

bool SecretServiceStore::save(const std::string& key, const std::string& value) {
  return write(key, value, kOperationBound);
}

std::optional<std::string> SecretServiceStore::read(const std::string& key) {
  std::optional<std::string> found;
  const bool ok = withService(kOperationBound, [&](BoundedCalls& calls) {
    auto done = calls.run([&](GAsyncReadyCallback callback, gpointer data) {
      secret_password_lookup(schema(), calls.cancellable(), callback, data, "key", key.c_str(), nullptr);
    });
    if (!done) return Outcome::unreachable;
    GError* error = nullptr;
    SecretValue* secret = secret_password_lookup_binary_finish(done->result, &error);
    const Outcome outcome = consume(error);
    if (secret) {
      if (outcome == Outcome::ok) found = text(secret);
      secret_value_unref(secret);
    }
    return outcome;
  });
  return ok ? found : std::nullopt;
}

bool SecretServiceStore::remove(const std::string& key) { return write(key, std::nullopt, kOperationBound); }

bool SecretServiceStore::write(const std::string& key, const std::optional<std::string>& value,
                               std::chrono::milliseconds bound) {
  return withService(bound, [&](BoundedCalls& calls) { return value ? store(calls, key, *value) : clear(calls, key); });
}

std::optional<KeyringBackend::Entries> SecretServiceStore::loadAll(std::chrono::milliseconds bound) {
  Entries entries;
  const bool ok = withService(bound, [&](BoundedCalls& calls) {
    auto done = calls.run([&](GAsyncReadyCallback callback, gpointer data) {
      secret_password_search(schema(),
                             static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                            SECRET_SEARCH_LOAD_SECRETS),
                             calls.cancellable(), callback, data, nullptr);
    });
    if (!done) return Outcome::unreachable;
    GError* error = nullptr;
    GList* items = secret_password_search_finish(done->result, &error);
    Outcome outcome = consume(error);
    // Duplicates of a key (written by hand, say): the last modified wins.
    std::map<std::string, guint64> modified;
    for (GList* node = items; node && outcome == Outcome::ok; node = node->next) {
      auto* item = static_cast<SecretRetrievable*>(node->data);
      GHashTable* attributes = secret_retrievable_get_attributes(item);
      const auto* key = static_cast<const char*>(g_hash_table_lookup(attributes, "key"));
      const std::string name = key ? key : "";
      g_hash_table_unref(attributes);
      if (!key) continue;
      const guint64 when = secret_retrievable_get_modified(item);
      if (modified.contains(name) && modified[name] > when) continue;
      if (auto secret = secretOf(calls, item, outcome)) {
        entries[name] = std::move(*secret);
        modified[name] = when;
      }
    }
    g_list_free_full(items, g_object_unref);
    return outcome;
  });
  if (!ok) return std::nullopt;
  return entries;
}

}  // namespace tavren::platform
