#include "platform/gtk/tray.h"

#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>

#include <fstream>

#include "app/assets.h"
#include "app/tray_actions.h"
#include "core/log.h"
#include "platform/gtk/single_instance.h"

namespace vornask {

namespace {

// The indicator reads its icon from a file: the embedded one is written to
// this user's runtime folder. It is named by its full path: setting an icon
// theme path instead crashes the indicator's tray fallback (it reads past
// the end of GTK's search path list).
std::string write_icon_file() {
    auto runtime = user_runtime_dir();
    auto svg = load_asset("/app-icon.svg");
    if (!runtime || !svg) return {};
    std::string dir = *runtime + "/com.zorvik.win";
    ::mkdir(dir.c_str(), 0700);
    std::ofstream out(dir + "/vornask.svg", std::ios::binary | std::ios::trunc);
    out << svg->body;
    return out ? dir + "/vornask.svg" : std::string();
}

}  // namespace

Result<void> build_tray(GtkDesktop& desktop) {
    GtkWidget* show = gtk_menu_item_new_with_label("打开 Vornask");
    GtkWidget* pause = gtk_check_menu_item_new_with_label("暂停快捷键");
    GtkWidget* quit = gtk_menu_item_new_with_label("退出");
    GtkWidget* separator = gtk_separator_menu_item_new();
    GtkWidget* menu = gtk_menu_new();
    if (!show || !pause || !quit || !separator || !menu) return fail("cannot build the tray menu");
    for (GtkWidget* item : {show, pause, separator, quit}) gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    gtk_widget_show_all(menu);

    g_signal_connect(show, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer d) {
                         static_cast<GtkDesktop*>(d)->show_main_window();
                     }),
                     &desktop);
    g_signal_connect(pause, "toggled", G_CALLBACK(+[](GtkCheckMenuItem* item, gpointer d) {
                         tray_pause(*static_cast<GtkDesktop*>(d), gtk_check_menu_item_get_active(item));
                     }),
                     &desktop);
    g_signal_connect(quit, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer d) {
                         auto& app = *static_cast<GtkDesktop*>(d);
                         tray_quit(app, [&app] { start_quit_fallback(app); });
                     }),
                     &desktop);

    std::string icon = write_icon_file();
    AppIndicator* indicator =
        app_indicator_new("com.zorvik.win", icon.empty() ? "audio-input-microphone" : icon.c_str(),
                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator) return fail("cannot create the tray icon");
    app_indicator_set_title(indicator, "Vornask · 按住说话，松开就是写好的");
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    // The indicator opens its menu on any click; a middle click shows the
    // window directly.
    app_indicator_set_secondary_activate_target(indicator, show);
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return {};
}

}  // namespace vornask
