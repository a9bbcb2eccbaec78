/*
 * Start-up helpers that need no GTK: a process-wide signal setting, an exact scan of the arguments
 * and one line of text built from the hotkeys.
 */
#include "app/startup.h"

#include <csignal>

namespace vornask {

void ignore_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }

bool has_hidden_flag(std::span<const char* const> argv) {
    for (const char* arg : argv)
        if (arg && std::string_view(arg) == "--hidden") return true;
    return false;
}

std::string startup_line(const HotkeySettings& hotkeys) {
    return "Vornask " + std::string(kAppVersion) + " 已启动 · 听写 " + hotkeys.dictation +
           " · 改写 " + hotkeys.command;
}

}  // namespace vornask
