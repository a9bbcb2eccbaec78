// The floor the program's start-up is measured against: what GTK and
// WebKitGTK cost on their own. A bare window with one web view that loads a
// tiny page, shown as soon as the page's script has run (as the program's
// main page asks for its window once its first script has run); or, with
// --hidden, views that are never shown. Related views share one web process,
// as the program's main window, HUD and review window do. The engine is set
// up as the program sets it up, so what the program adds is what remains.
//
//   webkit_floor [--hidden] [--views N]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gtk/lean_web_engine.h"

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>floor</title></head>"
    "<body><p>floor</p><script>webkit.messageHandlers.floor.postMessage(\"ready\")</script></body></html>";

struct Floor {
    bool hidden = false;
    GtkWidget* first_window = nullptr;
    bool shown = false;
};

void on_ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
    auto* floor = static_cast<Floor*>(data);
    if (floor->hidden || floor->shown) return;
    floor->shown = true;
    gtk_widget_show(floor->first_window);
    gtk_window_present(GTK_WINDOW(floor->first_window));
}

}  // namespace

int main(int argc, char** argv) {
    Floor floor;
    int views = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hidden") == 0) floor.hidden = true;
        else if (std::strcmp(argv[i], "--views") == 0 && i + 1 < argc) views = std::atoi(argv[++i]);
    }
    if (views < 1) views = 1;

    g_set_prgname("vornask-floor");
    if (!gtk_init_check(&argc, &argv)) return 1;
    GdkScreen* screen = gdk_screen_get_default();
    if (screen && !gdk_screen_is_composited(screen)) g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    WebKitWebContext* context = vornask::new_lean_web_context();

    WebKitWebView* first = nullptr;
    for (int i = 0; i < views; ++i) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), i == 0 ? "Vornask floor" : "Vornask floor view");
        gtk_window_set_default_size(GTK_WINDOW(window), 1000, 700);
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        if (i == 0) {
            g_signal_connect(content, "script-message-received::floor", G_CALLBACK(on_ready), &floor);
            webkit_user_content_manager_register_script_message_handler(content, "floor");
        }
        auto* view = WEBKIT_WEB_VIEW(first ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                                          "related-view", first, nullptr)
                                           : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                          "user-content-manager", content, nullptr));
        g_object_unref(content);
        vornask::apply_lean_settings(webkit_web_view_get_settings(view));
        if (!first) first = view;
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show(GTK_WIDGET(view));
        gtk_widget_realize(window);
        webkit_web_view_load_html(view, kPage, "about:blank");
        if (i == 0) floor.first_window = window;
    }
    gtk_main();
    return 0;
}
