// Shows the HUD and the review window of the desktop layer the way the
// dictation pipeline does, for the desktop integration test to look at on a
// real X server. Reads one instruction per line from standard input:
//   show <hud|review>            map the window (the review one takes the focus)
//   hide <hud|review>
//   emit <hud|review> <event> <payload JSON>
//   drawn <hud|review> <tag>     print "drawn <tag>" once the window shows for
//                                good what its page was last told
// and prints "ready" once both pages have loaded. Ends at the end of input.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "app/embedded_pages.h"
#include "commands/dispatcher.h"
#include "platform/gtk/desktop.h"
#include "platform/gtk/gtk_ui_thread.h"

namespace {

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

GtkWidget* window_of(const std::string& label) {
    return find_window(label == "hud" ? "Vornask HUD" : "Vornask 确认");
}

WebKitWebView* view_of(GtkWidget* window) { return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))); }

bool loaded(GtkWidget* window) {
    WebKitWebView* view = view_of(window);
    return !webkit_web_view_is_loading(view) && webkit_web_view_get_estimated_load_progress(view) >= 1.0;
}

// Resolves once nothing runs in the page that changes what it shows (no
// animation or transition; its fonts are in) and it has drawn a frame since.
// The picture of that frame, and the window shape the page asked for with
// it, come from the page's process before this answer does: its messages
// arrive in order.
constexpr const char* kPageAtRest = R"(
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    await document.fonts.ready;
    do await frame(); while (document.getAnimations().some((a) => a.playState === "running"));
    await frame();
    return true;)";

struct DrawnReport {
    GtkWidget* window;
    std::string tag;
    GdkFrameClock* clock = nullptr;
    gulong handler = 0;
};

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Says "drawn <tag>" once the window has painted its page's frame at rest.
void report_drawn(GtkWidget* window, std::string tag) {
    auto* report = new DrawnReport{window, std::move(tag)};
    auto at_rest = [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* report = static_cast<DrawnReport*>(data);
        GError* error = nullptr;
        if (JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
            g_object_unref(value);
        report->clock = error ? nullptr : gtk_widget_get_frame_clock(report->window);
        if (!report->clock) {
            say("drawn " + report->tag + " failed: " + (error ? error->message : "the window is not shown"));
            if (error) g_error_free(error);
            delete report;
            return;
        }
        auto painted = [](GdkFrameClock* clock, gpointer data) {
            auto* report = static_cast<DrawnReport*>(data);
            g_signal_handler_disconnect(clock, report->handler);
            say("drawn " + report->tag);
            delete report;
        };
        report->handler = g_signal_connect(report->clock, "after-paint",
                                           G_CALLBACK(+static_cast<void (*)(GdkFrameClock*, gpointer)>(painted)),
                                           report);
        gtk_widget_queue_draw(report->window);
    };
    webkit_web_view_call_async_javascript_function(view_of(window), kPageAtRest, -1, nullptr, nullptr, nullptr,
                                                   nullptr, at_rest, report);
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    static vornask::GtkUiThread ui;
    // The program's own page; the pages' commands have no program behind them.
    static vornask::GtkDesktop desktop(
        ui,
        vornask::embedded_page_file,
        [](vornask::Invocation invocation) {
            invocation.respond(vornask::CommandAnswer::reject(vornask::unknown_command_text(invocation.command)));
        });
    if (auto made = desktop.create_hud_window(); !made) {
        std::fprintf(stderr, "%s\n", made.error().c_str());
        return 1;
    }
    if (auto made = desktop.create_review_window(); !made) {
        std::fprintf(stderr, "%s\n", made.error().c_str());
        return 1;
    }
    desktop.load_floating_pages();
    g_timeout_add(50, [](gpointer) -> gboolean {
        if (!loaded(window_of("hud")) || !loaded(window_of("review"))) return G_SOURCE_CONTINUE;
        say("ready");
        return G_SOURCE_REMOVE;
    }, nullptr);

    // Instructions arrive on their own thread and are carried out on GTK's.
    std::thread([] {
        std::string line;
        while (std::getline(std::cin, line)) {
            ui.post([line] {
                std::istringstream in(line);
                std::string verb, label;
                in >> verb >> label;
                GtkWidget* window = window_of(label);
                if (!window) return;
                if (verb == "show") {
                    gtk_widget_show(window);
                    if (label == "review") {
                        GdkWindow* gdk = gtk_widget_get_window(window);
                        gtk_window_present_with_time(GTK_WINDOW(window),
                                                     gdk ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME);
                    }
                } else if (verb == "hide") {
                    gtk_widget_hide(window);
                } else if (verb == "drawn") {
                    std::string tag;
                    in >> tag;
                    report_drawn(window, tag);
                } else if (verb == "emit") {
                    std::string name, payload;
                    in >> name;
                    std::getline(in >> std::ws, payload);
                    if (auto event = vornask::enum_from_name<vornask::PageEvent>(name))
                        (void)desktop.emit(*event, payload.empty() ? "null" : payload, label);
                    else
                        say("no event " + name);
                }
            });
        }
        ui.post([] { vornask::exit_process(0); });
    }).detach();
    gtk_main();
    return 0;
}
