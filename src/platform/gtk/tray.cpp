#include "platform/gtk/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/gtk/single_instance.h"

namespace vornask {

namespace {

// The indicator reads its icon from a file: the given one is written to
// this user's runtime folder. It is named by its full path: setting an icon
// theme path instead crashes the indicator's tray fallback (it reads past
// the end of GTK's search path list).
std::string write_icon_file(std::span<const unsigned char> png) {
    auto runtime = user_runtime_dir();
    if (!runtime || png.empty()) return {};
    std::string dir = *runtime + "/com.zorvik.win";
    ::mkdir(dir.c_str(), 0700);
    std::ofstream out(dir + "/vornask.png", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    out.close();
    return out ? dir + "/vornask.png" : std::string();
}

}  // namespace

Result<void> Tray::build(std::span<const unsigned char> icon_png) {
    GtkWidget* show = gtk_menu_item_new_with_label("打开 Vornask");
    GtkWidget* pause = gtk_check_menu_item_new_with_label("暂停快捷键");
    GtkWidget* quit = gtk_menu_item_new_with_label("退出");
    GtkWidget* separator = gtk_separator_menu_item_new();
    GtkWidget* menu = gtk_menu_new();
    if (!show || !pause || !quit || !separator || !menu) return fail("cannot build the tray menu");
    for (GtkWidget* item : {show, pause, separator, quit}) gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    gtk_widget_show_all(menu);

    g_signal_connect(show, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer d) {
                         static_cast<TrayItems*>(d)->show();
                     }),
                     &items_);
    g_signal_connect(pause, "toggled", G_CALLBACK(+[](GtkCheckMenuItem* item, gpointer d) {
                         static_cast<TrayItems*>(d)->pause(gtk_check_menu_item_get_active(item));
                     }),
                     &items_);
    g_signal_connect(quit, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer d) {
                         static_cast<TrayItems*>(d)->quit();
                     }),
                     &items_);

    std::string icon = write_icon_file(icon_png);
    indicator_ =
        app_indicator_new("com.zorvik.win", icon.empty() ? "audio-input-microphone" : icon.c_str(),
                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator_) return fail("cannot create the tray icon");
    app_indicator_set_title(indicator_, "Vornask · 按住说话，松开就是写好的");
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    // The indicator opens its menu on any click; a middle click shows the
    // window directly.
    app_indicator_set_secondary_activate_target(indicator_, show);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return {};
}

}  // namespace vornask
