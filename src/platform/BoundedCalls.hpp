#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>

namespace tavren::platform {

// Where a call's completion lands. The callback owns a reference, so a call
// that was given up on may still complete later without touching freed memory.
struct GioCallResult {
  GAsyncResult* result = nullptr;
  GioCallResult() = default;
  GioCallResult(const GioCallResult&) = delete;
  GioCallResult& operator=(const GioCallResult&) = delete;
  ~GioCallResult() {
    if (result) g_object_unref(result);
  }
};

// Runs asynchronous GIO calls one after another on `context` under one
// deadline: at the deadline every call is cancelled, and a call that has
// still not completed a grace period later is given up on. The context is
// the thread's default while the object lives.
class BoundedCalls {
 public:
  BoundedCalls(GMainContext* context, std::chrono::milliseconds bound);
  BoundedCalls(const BoundedCalls&) = delete;
  BoundedCalls& operator=(const BoundedCalls&) = delete;
  ~BoundedCalls();

  GCancellable* cancellable() const { return cancellable_; }

  /// Starts a call with start(callback, userData) and waits for it. Null when
  /// the call was given up on, or the deadline had passed before it started.
  std::shared_ptr<GioCallResult> run(const std::function<void(GAsyncReadyCallback, gpointer)>& start);

 private:
  GSource* addTimer(std::chrono::milliseconds after, GSourceFunc fire);
  static gboolean onDeadline(gpointer self);
  static gboolean onGiveUp(gpointer self);

  GMainContext* context_;
  GCancellable* cancellable_;
  GSource* cancelTimer_ = nullptr;
  GSource* giveUpTimer_ = nullptr;
  bool gaveUp_ = false;
};

}  // namespace tavren::platform
