// Shows the HUD and the review window of the desktop layer the way the
// dictation pipeline does, for the desktop integration test to look at on a
// real X server. Reads one instruction per line from standard input:
//   show <hud|review>            map the window (the review one takes the focus)
//   hide <hud|review>
//   emit <hud|review> <event> <payload JSON>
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

bool loaded(GtkWidget* window) {
    auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
    return !webkit_web_view_is_loading(view) && webkit_web_view_get_estimated_load_progress(view) >= 1.0;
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
        std::printf("ready\n");
        std::fflush(stdout);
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
                } else if (verb == "emit") {
                    std::string event, payload;
                    in >> event;
                    std::getline(in >> std::ws, payload);
                    (void)desktop.emit(event, payload.empty() ? "null" : payload, label);
                }
            });
        }
        ui.post([] { vornask::exit_process(0); });
    }).detach();
    gtk_main();
    return 0;
}
