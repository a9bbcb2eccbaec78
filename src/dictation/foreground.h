#pragma once
// The foreground window and the processes behind windows, as insertion, the
// review and the pages ask about them. These calls may come at any time, from
// any thread, beside the clipboard and key work.
#include "dictation/foreground_platform.h"
#include "dictation/foreground_target.h"

namespace vornask {

class Foreground {
public:
    explicit Foreground(ForegroundPlatform& platform) : platform_(platform) {}

    ForegroundTarget target() { return platform_.foreground_target(); }
    // Brings the window to the front with the keyboard focus; false when
    // that did not work or there is no window (0).
    bool focus(WindowId window);
    // Whether the text would go to a process this one cannot send keys to:
    // the target runs elevated (or that cannot be told) while this one does
    // not.
    bool target_is_elevated(const ForegroundTarget& target);
    bool own_process_elevated();

private:
    ForegroundPlatform& platform_;
};

}  // namespace vornask
