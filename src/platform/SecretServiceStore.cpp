#include "platform/SecretServiceStore.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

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

// Takes ownership of a GError (none: no fault).
KeyringFault consume(GError* error) {
  if (!error) return KeyringFault::none;
  const KeyringFault fault = classify(error);
  g_error_free(error);
  return fault;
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
    secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, calls.cancellable(), callback,
                        data);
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

using Operation = std::function<KeyringFault(BoundedCalls&, GDBusConnection*, SecretService*)>;

// Runs `operation` against the service, one operation at a time in the
// process, within `bound`. When the service could not be reached or did not
// answer, it is not tried again for a while: operations fail at once with
// that same fault.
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

// The attributes of the item of `key`.
GHashTable* attributesOf(const std::string& key) { return secret_attributes_build(schema(), "key", key.c_str(), nullptr); }

// One method call to the service; the reply, or nothing with `fault` set.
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

// Whether the default collection is locked, asked without prompting anyone
// to unlock it. A store into a locked collection would ask for a prompt.
KeyringFault defaultCollectionState(BoundedCalls& calls, GDBusConnection* bus) {
  KeyringFault fault = KeyringFault::none;
  GVariant* alias = callService(calls, bus, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                                "ReadAlias", g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"), fault);
  if (!alias) return fault;
  const gchar* path = nullptr;
  g_variant_get(alias, "(&o)", &path);
  const std::string collection = path;
  g_variant_unref(alias);
  // No default collection yet: the store makes one.
  if (collection == "/") return KeyringFault::none;
  GVariant* reply = callService(calls, bus, collection.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
                                G_VARIANT_TYPE("(v)"), fault);
  if (!reply) return fault;
  GVariant* locked = nullptr;
  g_variant_get(reply, "(v)", &locked);
  const bool isLocked = g_variant_is_of_type(locked, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(locked);
  g_variant_unref(locked);
  g_variant_unref(reply);
  return isLocked ? KeyringFault::locked : KeyringFault::none;
}

KeyringFault store(BoundedCalls& calls, GDBusConnection* bus, SecretService* service, const std::string& key,
                   const std::string& value) {
  if (const KeyringFault fault = defaultCollectionState(calls, bus); fault != KeyringFault::none) return fault;
  const std::string label = "TavrenSDK " + key;
  SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
  GHashTable* attributes = attributesOf(key);
  auto done = calls.run([&](GAsyncReadyCallback callback, gpointer data) {
    secret_service_store(service, schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), secret,
                         calls.cancellable(), callback, data);
  });
  g_hash_table_unref(attributes);
  secret_value_unref(secret);
  if (!done) return KeyringFault::timedOut;
  GError* error = nullptr;
  const bool stored = secret_service_store_finish(service, done->result, &error);
  const KeyringFault fault = consume(error);
  return fault == KeyringFault::none && !stored ? KeyringFault::failed : fault;
}

// How many items match, unlocked and locked, asked of the service itself
// (item objects libsecret keeps may still show an earlier lock state).
struct Found {
  std::size_t unlocked = 0;
  std::size_t locked = 0;
  KeyringFault fault = KeyringFault::none;
};

Found searchItems(BoundedCalls& calls, GDBusConnection* bus, const std::string& key, bool withSchema) {
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  if (withSchema) g_variant_builder_add(&attributes, "{ss}", "xdg:schema", SecretServiceStore::kSchemaName);
  g_variant_builder_add(&attributes, "{ss}", "key", key.c_str());
  Found found;
  GVariant* reply = callService(calls, bus, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                                "SearchItems", g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(aoao)"),
                                found.fault);
  if (!reply) return found;
  GVariant* unlocked = g_variant_get_child_value(reply, 0);
  GVariant* locked = g_variant_get_child_value(reply, 1);
  found.unlocked = g_variant_n_children(unlocked);
  found.locked = g_variant_n_children(locked);
  g_variant_unref(locked);
  g_variant_unref(unlocked);
  g_variant_unref(reply);
  return found;
}

// The items of `key` that are left, locked or not: none proves a removal.
// A keyring the daemon loaded while locked matches an item's own attributes
// but not its schema, so locked items are looked for by key alone; one of
// another program counts as ours until the keyring is unlocked.
KeyringFault remaining(BoundedCalls& calls, GDBusConnection* bus, const std::string& key) {
  const Found ours = searchItems(calls, bus, key, true);
  if (ours.fault != KeyringFault::none) return ours.fault;
  if (ours.locked > 0) return KeyringFault::locked;
  if (ours.unlocked > 0) return KeyringFault::failed;
  const Found byKey = searchItems(calls, bus, key, false);
  if (byKey.fault != KeyringFault::none) return byKey.fault;
  return byKey.locked > 0 ? KeyringFault::locked : KeyringFault::none;
}

KeyringFault clear(BoundedCalls& calls, GDBusConnection* bus, SecretService* service, const std::string& key) {
  GHashTable* attributes = attributesOf(key);
  auto done = calls.run([&](GAsyncReadyCallback callback, gpointer data) {
    secret_service_clear(service, schema(), attributes, calls.cancellable(), callback, data);
  });
  g_hash_table_unref(attributes);
  if (!done) return KeyringFault::timedOut;
  GError* error = nullptr;
  // False without an error means nothing was deleted: there was nothing to
  // delete, or every item was locked (those are skipped), or another process
  // deleted them first. The search afterwards tells which.
  secret_service_clear_finish(service, done->result, &error);
  if (const KeyringFault fault = consume(error); fault != KeyringFault::none) return fault;
  return remaining(calls, bus, key);
}

std::string text(SecretValue* secret) {
  gsize length = 0;
  const gchar* bytes = secret_value_get(secret, &length);
  return bytes ? std::string(bytes, length) : std::string();
}

// The secret of a search result: already loaded by the search for a
// service item, otherwise asked for. An item still locked after the search
// (its collection was not unlocked) has none to give.
std::optional<std::string> secretOf(BoundedCalls& calls, SecretRetrievable* item, KeyringFault& fault) {
  if (SECRET_IS_ITEM(item)) {
    if (SecretValue* secret = secret_item_get_secret(SECRET_ITEM(item))) {
      std::string result = text(secret);
      secret_value_unref(secret);
      return result;
    }
    if (secret_item_get_locked(SECRET_ITEM(item))) {
      fault = KeyringFault::locked;
      return std::nullopt;
    }
  }
  auto done = calls.run([&](GAsyncReadyCallback callback, gpointer data) {
    secret_retrievable_retrieve_secret(item, calls.cancellable(), callback, data);
  });
  if (!done) {
    fault = KeyringFault::timedOut;
    return std::nullopt;
  }
  GError* error = nullptr;
  SecretValue* secret = secret_retrievable_retrieve_secret_finish(item, done->result, &error);
  fault = consume(error);
  if (!secret) {
    if (fault == KeyringFault::none) fault = KeyringFault::failed;
    return std::nullopt;
  }
  std::string result = text(secret);
  secret_value_unref(secret);
  return fault == KeyringFault::none ? std::optional<std::string>(std::move(result)) : std::nullopt;
}

}  // namespace

bool SecretServiceStore::save(const std::string& key, const std::string& value) {
  return write(key, value, kOperationBound) == KeyringFault::none;
}

std::optional<std::string> SecretServiceStore::read(const std::string& key) {
  std::optional<std::string> found;
  const KeyringFault fault = withService(kOperationBound, [&](BoundedCalls& calls, GDBusConnection*,
                                                               SecretService* service) {
    GHashTable* attributes = attributesOf(key);
    auto done = calls.run([&](GAsyncReadyCallback callback, gpointer data) {
      secret_service_lookup(service, schema(), attributes, calls.cancellable(), callback, data);
    });
    g_hash_table_unref(attributes);
    if (!done) return KeyringFault::timedOut;
    GError* error = nullptr;
    SecretValue* secret = secret_service_lookup_finish(service, done->result, &error);
    const KeyringFault outcome = consume(error);
    if (secret) {
      if (outcome == KeyringFault::none) found = text(secret);
      secret_value_unref(secret);
    }
    return outcome;
  });
  return fault == KeyringFault::none ? found : std::nullopt;
}

bool SecretServiceStore::remove(const std::string& key) {
  return write(key, std::nullopt, kOperationBound) == KeyringFault::none;
}

KeyringFault SecretServiceStore::write(const std::string& key, const std::optional<std::string>& value,
                                       std::chrono::milliseconds bound) {
  return withService(bound, [&](BoundedCalls& calls, GDBusConnection* bus, SecretService* service) {
    return value ? store(calls, bus, service, key, *value) : clear(calls, bus, service, key);
  });
}

KeyringBackend::Loaded SecretServiceStore::loadAll(std::chrono::milliseconds bound) {
  Loaded loaded;
  loaded.fault = withService(bound, [&](BoundedCalls& calls, GDBusConnection* bus, SecretService* service) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    auto done = calls.run([&](GAsyncReadyCallback callback, gpointer data) {
      secret_service_search(service, schema(), attributes,
                            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                           SECRET_SEARCH_LOAD_SECRETS),
                            calls.cancellable(), callback, data);
    });
    g_hash_table_unref(attributes);
    if (!done) return KeyringFault::timedOut;
    GError* error = nullptr;
    GList* items = secret_service_search_finish(service, done->result, &error);
    KeyringFault fault = consume(error);
    // Duplicates of a key (written by hand, say): the last modified wins.
    std::map<std::string, guint64> modified;
    for (GList* node = items; node && fault == KeyringFault::none; node = node->next) {
      auto* item = static_cast<SecretRetrievable*>(node->data);
      GHashTable* attributes = secret_retrievable_get_attributes(item);
      const auto* key = static_cast<const char*>(g_hash_table_lookup(attributes, "key"));
      const std::string name = key ? key : "";
      g_hash_table_unref(attributes);
      if (!key) continue;
      const guint64 when = secret_retrievable_get_modified(item);
      if (modified.contains(name) && modified[name] > when) continue;
      if (auto secret = secretOf(calls, item, fault)) {
        loaded.entries[name] = std::move(*secret);
        modified[name] = when;
      }
    }
    g_list_free_full(items, g_object_unref);
    // A keyring loaded while locked hides its items from a search by schema:
    // finding none there proves nothing.
    return fault == KeyringFault::none ? defaultCollectionState(calls, bus) : fault;
  });
  if (loaded.fault != KeyringFault::none) loaded.entries.clear();
  return loaded;
}

}  // namespace tavren::platform
