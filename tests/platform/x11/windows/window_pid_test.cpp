/*
 * Runs choose_window_pid over a table of clues and compares the pid it picks. A server record
 * other than 0 is taken as it stands. Without one, the published pid counts when the window names
 * this machine and the last flag is true. In the remaining rows the answer is 0, for no process.
 */
#include <gtest/gtest.h>

#include "platform/x11/windows/window_pid.h"

namespace vornask {
namespace {

struct PidCase {
    const char* name;
    WindowPidClues clues;
    std::uint32_t chosen;
};

TEST(WindowPid, TheServersRecordFirstAndAPublishedPidOnlyWhenItNamesAProcessHere) {
    // The server's 4711 and the published 4800 differ so that a result shows which clue won.
    const PidCase cases[] = {
        {"a Flatpak program publishing its sandbox pid", {4711, 2, "box", "box", true}, 4711},
        {"the server's record wins over any claim", {4711, 4800, "box", "box", true}, 4711},
        {"a program that publishes nothing", {4711, 0, "", "box", false}, 4711},
        {"no record: a local program over TCP", {0, 4800, "box", "box", true}, 4800},
        {"no record: a program on another machine", {0, 4800, "far", "box", true}, 0},
        {"no record: a window that names no machine", {0, 4800, "", "box", true}, 0},
        {"no record: this machine's name unknown", {0, 4800, "", "", true}, 0},
        {"no record: a pid that is nobody's here, or a sandbox's", {0, 2, "box", "box", false}, 0},
        {"no record and no claim", {0, 0, "box", "box", false}, 0},
    };
    for (const PidCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_window_pid(c.clues), c.chosen);
    }
}

}  // namespace
}  // namespace vornask
