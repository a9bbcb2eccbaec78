#include "platform/gtk/gtk_ui_thread.h"

#include <glib.h>

#include "core/thread.h"

namespace vornask {

namespace {

using Work = std::function<void()>;

// Work runs inside GLib's C frames, which no exception may cross.
void run_work(const Work& work) { run_guarded("ui", work); }

}  // namespace

GtkUiThread::GtkUiThread(GMainContext* context)
    : context_(context ? g_main_context_ref(context) : g_main_context_ref(g_main_context_default())) {}

GtkUiThread::~GtkUiThread() {
    {
        std::lock_guard lock(mutex_);
        if (drain_) {
            g_source_destroy(drain_);
            g_source_unref(drain_);
            drain_ = nullptr;
        }
    }
    g_main_context_unref(context_);
}

void GtkUiThread::post(Work work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    if (drain_) return;
    drain_ = g_idle_source_new();
    g_source_set_priority(drain_, G_PRIORITY_DEFAULT);
    g_source_set_callback(drain_, &GtkUiThread::drain_source, this, nullptr);
    g_source_attach(drain_, context_);
}

int GtkUiThread::drain_source(void* self) {
    static_cast<GtkUiThread*>(self)->drain();
    return G_SOURCE_REMOVE;
}

void GtkUiThread::drain() {
    std::deque<Work> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(queue_);
        g_source_unref(drain_);
        drain_ = nullptr;
    }
    // Work posted while this batch runs waits for the next turn, behind it.
    for (const auto& work : batch) run_work(work);
}

}  // namespace vornask
