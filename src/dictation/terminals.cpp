/*
 * Decides how a paste is delivered to the foreground program, using one fixed table of terminals.
 * Both public functions share a lookup that tries the target's executable name first and its
 * window class second. A hit yields the table entry with its paste route; a miss means the program
 * is no terminal and takes Ctrl+V from the clipboard. The table is constant, so calls share no
 * changing state and need no order.
 */
#include "dictation/terminals.h"

#include <array>

#include "core/text.h"

namespace vornask {

namespace {

// The flags are Ctrl, then Shift, then comes the key.
constexpr KeyChord kCtrlV{true, false, ChordKey::v};
constexpr KeyChord kCtrlShiftV{true, true, ChordKey::v};
constexpr KeyChord kShiftInsert{false, true, ChordKey::insert};

struct Terminal {
    std::string_view exe;
    PasteRoute route;
};

constexpr PasteRoute kClipboard{kCtrlV, Selection::clipboard};
constexpr PasteRoute kTerminalClipboard{kCtrlShiftV, Selection::clipboard};
// xterm and rxvt-unicode paste the primary selection by default; the
// clipboard needs a configured key there.
constexpr PasteRoute kPrimary{kShiftInsert, Selection::primary};

// The lookup lowers both sides, so names may keep their usual capitals here. The .exe suffix is
// part of the name: alacritty.exe gets Ctrl+V, while alacritty gets Ctrl+Shift+V.
constexpr std::array kTerminals{
    // Windows programs.
    Terminal{"WindowsTerminal.exe", kClipboard}, Terminal{"wt.exe", kClipboard},
    Terminal{"OpenConsole.exe", kClipboard}, Terminal{"conhost.exe", kClipboard},
    Terminal{"cmd.exe", kClipboard}, Terminal{"powershell.exe", kClipboard},
    Terminal{"pwsh.exe", kClipboard}, Terminal{"wsl.exe", kClipboard},
    Terminal{"bash.exe", kClipboard}, Terminal{"mintty.exe", kClipboard},
    Terminal{"alacritty.exe", kClipboard}, Terminal{"wezterm-gui.exe", kClipboard},
    Terminal{"Tabby.exe", kClipboard}, Terminal{"Hyper.exe", kClipboard},
    Terminal{"kitty.exe", kClipboard}, Terminal{"putty.exe", kClipboard},
    Terminal{"MobaXterm.exe", kClipboard}, Terminal{"Xshell.exe", kClipboard},
    Terminal{"SecureCRT.exe", kClipboard}, Terminal{"Termius.exe", kClipboard},
    Terminal{"warp.exe", kClipboard},
    // Linux programs, by the name of their executable.
    Terminal{"gnome-terminal-server", kTerminalClipboard},
    Terminal{"kgx", kTerminalClipboard},  // GNOME Console
    Terminal{"konsole", kTerminalClipboard},
    Terminal{"xfce4-terminal", kTerminalClipboard},
    Terminal{"xterm", kPrimary},
    Terminal{"uxterm", kPrimary},
    Terminal{"urxvt", kPrimary},
    Terminal{"urxvtd", kPrimary},
    Terminal{"rxvt-unicode", kPrimary},
    Terminal{"alacritty", kTerminalClipboard},
    Terminal{"kitty", kTerminalClipboard},
    Terminal{"wezterm-gui", kTerminalClipboard},
    Terminal{"terminator", kTerminalClipboard},
    Terminal{"tilix", kTerminalClipboard},
    Terminal{"stterm", kTerminalClipboard},
    Terminal{"st", kTerminalClipboard},
    Terminal{"lxterminal", kTerminalClipboard},
    Terminal{"mate-terminal", kTerminalClipboard},
    Terminal{"qterminal", kTerminalClipboard},
    Terminal{"terminology", kTerminalClipboard},
    Terminal{"sakura", kTerminalClipboard},
    Terminal{"guake", kTerminalClipboard},
    Terminal{"tilda", kTerminalClipboard},
    Terminal{"yakuake", kTerminalClipboard},
};

// Compares whole names, so "st" does not match "stterm". The result points into the constant table
// and stays valid for the program's life; null means no entry.
const Terminal* find_terminal(std::string_view name) {
    if (name.empty()) return nullptr;
    const std::string wanted = ascii_lower(name);
    for (const Terminal& terminal : kTerminals)
        if (ascii_lower(terminal.exe) == wanted) return &terminal;
    return nullptr;
}

// The window class counts only when the executable is no known terminal: a script run by python3
// with class "Guake" is found through "guake".
const Terminal* find_terminal(const ForegroundTarget& target) {
    if (const Terminal* terminal = find_terminal(target.exe_name)) return terminal;
    return find_terminal(target.window_class);
}

}  // namespace

bool is_terminal_program(const ForegroundTarget& target) { return find_terminal(target) != nullptr; }

// The Windows terminals share the default route, so the route alone does not tell whether a
// program is a terminal.
PasteRoute paste_route(const ForegroundTarget& target) {
    const Terminal* terminal = find_terminal(target);
    return terminal ? terminal->route : kClipboard;
}

}  // namespace vornask
