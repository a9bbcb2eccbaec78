#pragma once
// The focused window and the processes behind windows, as insertion, the
// review and the pages ask about them through `Foreground`. Calls may come at
// any time, from any thread, beside the clipboard and key work.
#include <cstdint>

#include "dictation/foreground_target.h"
#include "dictation/process_query.h"

namespace vornask {

class ForegroundPlatform : public ProcessQuery {
public:
    virtual ForegroundTarget foreground_target() = 0;

    // Brings the window to the front with the keyboard focus, restoring it
    // when minimised; false when that did not work (or `window` is 0).
    virtual bool focus_window(WindowId window) = 0;

    // 0 not elevated, 1 elevated, 2 cannot tell.
    virtual int process_elevation(std::uint32_t pid) = 0;
};

}  // namespace vornask
