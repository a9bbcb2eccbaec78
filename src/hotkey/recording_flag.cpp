/*
 * Holds one process-wide flag, created as false on first use.
 */
#include "hotkey/recording_flag.h"

namespace vornask {

std::atomic<bool>& recording_flag() {
    static std::atomic<bool> flag{false};
    return flag;
}

}  // namespace vornask
