#include "platform/SecretServiceStore.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/SecretServiceCalls.hpp"

namespace tavren::platform {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {SecretServiceStore::kSchemaName,
                                 SECRET_SCHEMA_NONE,
                                 {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// Starts a call on the item of `key`, given its attributes, and waits for it
// as BoundedCalls::run does.
std::shared_ptr<GioCallResult> runOnItem(BoundedCalls& calls, const std::string& key,
                                         const std::function<void(GHashTable*, GAsyncReadyCallback, gpointer)>& start) {
  GHashTable* attributes = secret_attributes_build(schema(), "key", key.c_str(), nullptr);
  auto done = calls.run([&](GAsyncReadyCallback callback, gpointer data) { start(attributes, callback, data); });
  g_hash_table_unref(attributes);
  return done;
}

// Whether the default collection is locked, asked without prompting anyone
// to unlock it. A store into a locked collection would ask for a prompt.
KeyringFault defaultCollectionState(BoundedCalls& calls, GDBusConnection* bus) {
  KeyringFault fault = KeyringFault::none;
  GVariant* alias = callService(calls, bus, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
                                g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"), fault);
  if (!alias) return fault;
  const gchar* path = nullptr;
  g_variant_get(alias, "(&o)", &path);
  const std::string collection = path;
  g_variant_unref(alias);
  // No default collection yet: the store makes one.
  if (collection == "/") return KeyringFault::none;
  GVariant* reply =
      callService(calls, bus, collection.c_str(), "org.freedesktop.DBus.Properties", "Get",
                  g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"), fault);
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
  auto done = runOnItem(calls, key, [&](GHashTable* attributes, GAsyncReadyCallback callback, gpointer data) {
    secret_service_store(service, schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), secret,
                         calls.cancellable(), callback, data);
  });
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
  GVariant* reply = callService(calls, bus, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "SearchItems",
                                g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(aoao)"), found.fault);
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
  auto done = runOnItem(calls, key, [&](GHashTable* attributes, GAsyncReadyCallback callback, gpointer data) {
    secret_service_clear(service, schema(), attributes, calls.cancellable(), callback, data);
  });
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
    // Locked items found are asked to be unlocked: the keyring may prompt the
    // user, within the bound.
    auto done = calls.run([&](GAsyncReadyCallback callback, gpointer data) {
      secret_service_search(
          service, schema(), attributes,
          static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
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
