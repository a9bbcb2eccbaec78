/*
 * Lists the programs that have a window open, one entry per program, and writes the list as JSON.
 * Each top-level window passes a row of filters, from its own flags and title to the path of its
 * process, and the first window kept for a program supplies the title shown. Titles are decoded
 * before they are cut, since the cut relies on well-formed UTF-8.
 */
#include "commands/running_apps.h"

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_text.h"
#include "core/text.h"

namespace vornask {

namespace {

// Parts of the desktop itself that have windows but are no program to
// write a rule for.
constexpr std::array<std::string_view, 22> kSystemShellExes{
    "ApplicationFrameHost.exe", "TextInputHost.exe", "ShellExperienceHost.exe",
    "StartMenuExperienceHost.exe", "SearchHost.exe", "SearchApp.exe", "LockApp.exe",
    "SystemSettings.exe",
    // Linux desktop shells, panels and desktops.
    "gnome-shell", "plasmashell", "xfce4-panel", "xfdesktop", "nautilus-desktop", "mate-panel",
    "lxpanel", "lxqt-panel", "budgie-panel", "cinnamon", "xfce4-notifyd", "plank", "tint2",
    "pcmanfm-desktop"};

// Window titles are kept to 255 UTF-16 code units, as the system's title
// buffer holds; a pair cut in half leaves a replacement character.
std::string cut_title(std::string_view title) {
    constexpr std::size_t kMaxUnits = 255;
    std::string out;
    std::size_t units = 0;
    for (std::size_t i = 0; i < title.size();) {
        const auto lead = static_cast<unsigned char>(title[i]);
        // The length is read off the lead byte alone. A character of four bytes lies beyond U+FFFF
        // and takes two UTF-16 units; shorter ones take one.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::size_t char_units = length == 4 ? 2 : 1;
        if (units + char_units > kMaxUnits) {
            // With 254 units kept, a two-unit character does not fit: the mark takes the last unit
            // and the total is 255. With 255 already kept, nothing is added.
            if (units < kMaxUnits) out += "\xEF\xBF\xBD";
            break;
        }
        out.append(title.substr(i, length));
        units += char_units;
        i += length;
    }
    return out;
}

bool same_exe(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

}  // namespace

std::vector<RunningApp> collect_running_apps(WindowList& windows, ProcessQuery& processes) {
    const std::uint32_t own_pid = processes.own_pid();
    std::vector<RunningApp> apps;
    for (const TopLevelWindow& window : windows.top_level_windows()) {
        if (!window.visible || window.owned || window.tool_window) continue;
        std::string title = cut_title(decode_utf8_lossy(window.title));
        if (title.empty()) continue;
        if (window.pid == own_pid) continue;
        auto path = processes.process_image_path(window.pid);
        if (!path) continue;
        // "/usr/bin/gedit" gives "gedit"; a path without a slash is kept whole, because npos plus
        // one is zero.
        std::string exe = path->substr(path->find_last_of('/') + 1);
        bool listed = false;
        for (const RunningApp& app : apps) listed = listed || same_exe(app.exe, exe);
        if (listed) continue;
        bool shell = false;
        for (std::string_view name : kSystemShellExes) shell = shell || same_exe(name, exe);
        if (shell) continue;
        apps.push_back({std::move(exe), std::move(title)});
    }
    return apps;
}

// Ordered JSON keeps exe before title in each entry, and an empty list gives "[]".
std::string running_apps_json(const std::vector<RunningApp>& apps) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const RunningApp& app : apps) {
        nlohmann::ordered_json entry;
        entry["exe"] = app.exe;
        entry["title"] = app.title;
        list.push_back(std::move(entry));
    }
    return compact_json(list);
}

}  // namespace vornask
