#include "app/run.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/startup.h"
#include "core/log.h"
#include "platform/gtk/web_engine.h"

namespace vornask {

int run_desktop(int argc, char** argv) {
    ignore_broken_pipes();
    const bool hidden = has_hidden_flag(std::span<const char* const>(argv, argc));

    // One copy per user. Checked before a display is opened: a second launch
    // needs none.
    std::optional<SingleInstance> guard;
    if (auto runtime = user_runtime_dir(); !runtime) {
        log_warn("无法检查是否已有程序在运行：" + runtime.error());
    } else if (auto acquired = SingleInstance::acquire(*runtime, std::string(kAppId)); !acquired) {
        log_warn("无法检查是否已有程序在运行：" + acquired.error());
    } else if (acquired->role() == SingleInstance::Role::secondary) {
        return 0;
    } else {
        guard.emplace(std::move(*acquired));
    }

    g_set_prgname("zorvik");
    g_set_application_name("Vornask");
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "error while running Vornask: cannot open the display\n");
        return 1;
    }
    // The class part of every window's WM_CLASS: the application id, which
    // also names the menu entry (com.zorvik.win.desktop, whose
    // StartupWMClass says the same), so a dock or task bar groups the
    // windows with their launcher.
    gdk_set_program_class(std::string(kAppId).c_str());
    // A start that shows the main window needs the web engine at once; its
    // libraries load while the windows are set up. A hidden start opens it
    // only after its hotkey works.
    if (!hidden) start_opening_web_engine();

    // Lives until the process ends: this frame is left only through _exit.
    App app;
    if (auto main_window = app.create_main_window(); !main_window) {
        std::fprintf(stderr, "error while running Vornask: %s\n", main_window.error().c_str());
        return 1;
    }
    if (auto setup = app.setup(hidden); !setup) {
        log_error("程序出错：" + setup.error());
        exit_process(1);
    }
    if (guard) app.serve_launches(*guard);
    app.quit_on_signals();

    gtk_main();
    exit_process(0);
}

}  // namespace vornask
