#pragma once
// The running programs with a window, as the rules page offers them.
#include <string>
#include <vector>

#include "dictation/process_query.h"
#include "dictation/window_list.h"

namespace vornask {

struct RunningApp {
    std::string exe;    // executable file name, without directory
    std::string title;  // title of the program's front-most qualifying window

    bool operator==(const RunningApp&) const = default;
};

// Front-most program first, each once; never this program, desktop shells
// or windows a user would not pick (hidden, dialogs, tool windows, untitled).
std::vector<RunningApp> collect_running_apps(WindowList& windows, ProcessQuery& processes);

// [{"exe":…,"title":…},…] without blanks.
std::string running_apps_json(const std::vector<RunningApp>& apps);

}  // namespace vornask
