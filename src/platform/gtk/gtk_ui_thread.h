#pragma once
// The UI thread's door on a GLib main context: one queue drained in order by
// an idle source of that context.
#include <deque>
#include <functional>
#include <mutex>

#include "core/ui_thread.h"

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace vornask {

class GtkUiThread final : public UiThread {
public:
    // Serves `context`; null means the default context, which gtk_main runs.
    explicit GtkUiThread(GMainContext* context = nullptr);
    ~GtkUiThread() override;
    GtkUiThread(const GtkUiThread&) = delete;
    GtkUiThread& operator=(const GtkUiThread&) = delete;

    void post(std::function<void()> work) override;

private:
    static int drain_source(void* self);
    void drain();

    GMainContext* context_;
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    GSource* drain_ = nullptr;  // attached while work waits in the queue
};

}  // namespace vornask
