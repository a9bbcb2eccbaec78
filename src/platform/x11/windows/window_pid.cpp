/*
 * Weighs the clues gathered for one window; when our own host name is unknown, no published pid is
 * accepted, even if both names are empty.
 */
#include "platform/x11/windows/window_pid.h"

namespace vornask {

std::uint32_t choose_window_pid(const WindowPidClues& clues) {
    if (clues.server_pid != 0) return clues.server_pid;
    const bool here = !clues.host_name.empty() && clues.client_machine == clues.host_name;
    if (clues.published_pid != 0 && here && clues.published_process_shares_our_root)
        return clues.published_pid;
    return 0;
}

}  // namespace vornask
