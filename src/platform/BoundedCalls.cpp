/*
 * Runs GIO asynchronous calls to completion, one at a time, on a single context under one
 * deadline. The constructor makes that context the thread default and arms two one-shot timers on
 * it. The first cancels the shared cancellable; the second, kGrace later, sets gaveUp_. run()
 * spins the context until onReady fills the call's slot or gaveUp_ is set. The destructor removes
 * both timers, drains pending events and pops the context.
 */
#include "platform/BoundedCalls.hpp"

namespace tavren::platform {
namespace {

// How long a cancelled call may take to wind up before the caller stops
// waiting for it.
constexpr std::chrono::milliseconds kGrace{1000};

void onReady(GObject* /*source*/, GAsyncResult* result, gpointer data) {
  // The heap-held shared_ptr from run() keeps the slot alive even after run() gave up and
  // returned, and deleting it drops that extra reference.
  auto* completion = static_cast<std::shared_ptr<GioCallResult>*>(data);
  (*completion)->result = G_ASYNC_RESULT(g_object_ref(result));
  delete completion;
}

}  // namespace

BoundedCalls::BoundedCalls(GMainContext* context, std::chrono::milliseconds bound)
    : context_(context), cancellable_(g_cancellable_new()) {
  g_main_context_push_thread_default(context_);
  cancelTimer_ = addTimer(bound, &BoundedCalls::onDeadline);
  giveUpTimer_ = addTimer(bound + kGrace, &BoundedCalls::onGiveUp);
}

BoundedCalls::~BoundedCalls() {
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

std::shared_ptr<GioCallResult> BoundedCalls::run(const std::function<void(GAsyncReadyCallback, gpointer)>& start) {
  if (gaveUp_ || g_cancellable_is_cancelled(cancellable_)) return nullptr;
  auto completion = std::make_shared<GioCallResult>();
  start(&onReady, new std::shared_ptr<GioCallResult>(completion));
  while (!completion->result && !gaveUp_) g_main_context_iteration(context_, TRUE);
  if (!completion->result) return nullptr;
  return completion;
}

GSource* BoundedCalls::addTimer(std::chrono::milliseconds after, GSourceFunc fire) {
  GSource* timer = g_timeout_source_new(static_cast<guint>(after.count()));
  g_source_set_callback(timer, fire, this, nullptr);
  g_source_attach(timer, context_);
  return timer;
}

gboolean BoundedCalls::onDeadline(gpointer self) {
  g_cancellable_cancel(static_cast<BoundedCalls*>(self)->cancellable_);
  return G_SOURCE_REMOVE;
}

gboolean BoundedCalls::onGiveUp(gpointer self) {
  static_cast<BoundedCalls*>(self)->gaveUp_ = true;
  return G_SOURCE_REMOVE;
}

}  // namespace tavren::platform
