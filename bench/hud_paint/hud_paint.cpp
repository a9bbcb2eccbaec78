// The HUD's reaction time in the real WebKitGTK view: from the program
// emitting "hud-state" to the next frame that shows the capsule, measured
// from the emit on the main thread to the answer of a script queued right
// behind the event, which resolves once the frame after the event has been
// drawn. Alternates recording, done and hidden states. Needs a display.
// Prints the figures beside the one-frame reference; asserts nothing.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/embedded_pages.h"
#include "commands/dispatcher.h"
#include "platform/gtk/desktop.h"
#include "platform/gtk/gtk_ui_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

// Resolves, after the next animation frame has been produced, with whether
// the selector matches then.
constexpr const char* kAfterNextFrame = R"(
return await new Promise((resolve) => requestAnimationFrame(() => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve(document.querySelector(selector) !== null);
  channel.port2.postMessage(0);
}));)";

struct Wait {
    bool done = false;
    bool found = false;
};

// While the page loads, a script may be cut off by the load; that is no failure.
bool page_loaded = false;

GtkWidget* find_window(const char* title) {
    GList* all = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* it = all; it; it = it->next) {
        const char* t = gtk_window_get_title(GTK_WINDOW(it->data));
        if (t && std::string(t) == title) found = GTK_WIDGET(it->data);
    }
    g_list_free(all);
    return found;
}

// Queues the frame wait behind whatever the desktop has queued for the page
// so far, then runs the main loop until it answers.
bool wait_for_frame(WebKitWebView* view, const std::string& selector) {
    struct Queued {
        WebKitWebView* view;
        std::string selector;
        Wait* wait;
    };
    Wait wait;
    auto* queued = new Queued{view, selector, &wait};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* q = static_cast<Queued*>(data);
            GVariantDict args;
            g_variant_dict_init(&args, nullptr);
            g_variant_dict_insert(&args, "selector", "s", q->selector.c_str());
            webkit_web_view_call_async_javascript_function(
                q->view, kAfterNextFrame, -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer user) {
                    auto* w = static_cast<Wait*>(user);
                    GError* error = nullptr;
                    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                        WEBKIT_WEB_VIEW(source), result, &error);
                    if (value) {
                        w->found = jsc_value_to_boolean(value);
                        g_object_unref(value);
                    } else {
                        if (page_loaded) std::fprintf(stderr, "script failed: %s\n", error ? error->message : "?");
                        g_clear_error(&error);
                    }
                    w->done = true;
                },
                q->wait);
            return G_SOURCE_REMOVE;
        },
        queued, [](gpointer data) { delete static_cast<Queued*>(data); });
    const auto limit = Clock::now() + std::chrono::seconds(20);
    while (!wait.done && Clock::now() < limit) g_main_context_iteration(nullptr, TRUE);
    return wait.done && wait.found;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    vornask::GtkUiThread ui;
    // The program's own page; the page's commands have no program behind them.
    vornask::GtkDesktop desktop(
        ui,
        vornask::embedded_page_file,
        [](vornask::Invocation invocation) {
            invocation.respond(vornask::CommandAnswer::reject(vornask::unknown_command_text(invocation.command)));
        });
    if (auto made = desktop.create_hud_window(); !made) {
        std::fprintf(stderr, "%s\n", made.error().c_str());
        return 1;
    }
    desktop.load_floating_pages();
    GtkWidget* window = find_window("Vornask HUD");
    // The window's view is made on the UI thread once its page is wanted, so
    // it comes on a later turn of the main loop.
    const auto ready_limit = Clock::now() + std::chrono::seconds(30);
    while (!WEBKIT_IS_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)))) {
        if (Clock::now() > ready_limit) {
            std::fprintf(stderr, "the HUD window got no page view\n");
            return 1;
        }
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
    gtk_widget_show(window);

    // The page is ready once its view is mounted.
    while (!wait_for_frame(view, ".hud-stage")) {
        if (Clock::now() > ready_limit) {
            std::fprintf(stderr, "the HUD page did not load\n");
            return 1;
        }
    }

    page_loaded = true;

    struct Step {
        vornask::PageEvent event;
        const char* payload;
        const char* selector;
    };
    const Step steps[] = {
        {vornask::PageEvent::hud_state,
         R"({"phase":"recording","mode":"dictation","text":"","detail":"松开结束 · 单击锁定 · Esc 取消","raw":"","scene":"聊天"})",
         ".hud-capsule.phase-recording"},
        {vornask::PageEvent::hud_state,
         R"({"phase":"done","mode":"dictation","text":"我们明天下午四点开会吧。","detail":"已输入","raw":"嗯我们明天下午三点开会吧","scene":"聊天"})",
         ".hud-capsule.phase-done"},
        {vornask::PageEvent::hud_hidden, "null", ".hud-stage:empty"},
    };
    const int rounds = 40;
    std::vector<double> shown;
    int missed = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const Step& step : steps) {
            const auto t0 = Clock::now();
            (void)desktop.emit(step.event, step.payload, std::string("hud"));
            const bool ok = wait_for_frame(view, step.selector);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            if (!ok) {
                ++missed;
                continue;
            }
            if (step.event == vornask::PageEvent::hud_state && round > 0) shown.push_back(ms);  // round 0 warms up
        }
    }
    if (shown.empty()) {
        std::fprintf(stderr, "no frame showed the capsule\n");
        return 1;
    }
    std::printf("hud-state to capsule on screen (%zu events, WebKitGTK %u.%u.%u):\n", shown.size(),
                webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version());
    std::printf("  median %.1f ms, p95 %.1f ms, max %.1f ms   (reference: one frame, 16 ms)\n",
                percentile(shown, 0.5), percentile(shown, 0.95), percentile(shown, 1.0));
    if (missed) std::printf("  %d frames did not show the expected state\n", missed);
    return 0;
}
