#include "platform/SecretServiceStore.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <functional>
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

// Takes ownership of a GError and tells whether there was one.
bool consume(GError* error) {
  if (!error) return false;
  g_error_free(error);
  return true;
}

bool connectBus(BoundedCalls& calls) {
  auto done = calls.run([&](GAsyncReadyCallback callback, gpointer data) {
    g_bus_get(G_BUS_TYPE_SESSION, calls.cancellable(), callback, data);
  });
  if (!done) return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(done->result, &error);
  if (consume(error) || !bus) return false;
  // The session bus going away must not end the host's process.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  g_object_unref(bus);
  return true;
}

// Runs `operation` against the service, one operation at a time in the
// process, within the bound. False when the service could not be reached or
// the operation failed; the service is then not tried again for a while.
bool withService(const std::function<bool(BoundedCalls&)>& operation) {
  auto& state = processState();
  std::lock_guard lock(state.mutex);
  if (Clock::now() < state.unreachableUntil) return false;
  bool ok = false;
  {
    BoundedCalls calls(state.context, SecretServiceStore::kOperationBound);
    ok = connectBus(calls) && operation(calls);
  }
  state.unreachableUntil = ok ? Clock::time_point{} : Clock::now() + SecretServiceStore::kRetryAfter;
  return ok;
}

}  // namespace

bool SecretServiceStore::save(const std::string& key, const std::string& value) {
  return withService([&](BoundedCalls& calls) {
    const std::string label = "TavrenSDK " + key;
    SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    auto done = calls.run([&](GAsyncReadyCallback callback, gpointer data) {
      secret_password_store_binary(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret, calls.cancellable(),
                                   callback, data, "key", key.c_str(), nullptr);
    });
    secret_value_unref(secret);
    if (!done) return false;
    GError* error = nullptr;
    const bool stored = secret_password_store_finish(done->result, &error);
    return !consume(error) && stored;
  });
}

std::optional<std::string> SecretServiceStore::read(const std::string& key) {
  std::optional<std::string> found;
  const bool ok = withService([&](BoundedCalls& calls) {
    auto done = calls.run([&](GAsyncReadyCallback callback, gpointer data) {
      secret_password_lookup(schema(), calls.cancellable(), callback, data, "key", key.c_str(), nullptr);
    });
    if (!done) return false;
    GError* error = nullptr;
    SecretValue* secret = secret_password_lookup_binary_finish(done->result, &error);
    if (consume(error)) {
      if (secret) secret_value_unref(secret);
      return false;
    }
    if (secret) {
      gsize length = 0;
      const gchar* bytes = secret_value_get(secret, &length);
      found = bytes ? std::string(bytes, length) : std::string();
      secret_value_unref(secret);
    }
    return true;
  });
  return ok ? found : std::nullopt;
}

bool SecretServiceStore::remove(const std::string& key) {
  return withService([&](BoundedCalls& calls) {
    auto done = calls.run([&](GAsyncReadyCallback callback, gpointer data) {
      secret_password_clear(schema(), calls.cancellable(), callback, data, "key", key.c_str(), nullptr);
    });
    if (!done) return false;
    GError* error = nullptr;
    // False without an error means there was nothing to remove.
    secret_password_clear_finish(done->result, &error);
    return !consume(error);
  });
}

}  // namespace tavren::platform
