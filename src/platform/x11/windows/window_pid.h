#pragma once
// Which process a window belongs to. The X server knows the process behind
// each local connection (XRes), and that record cannot be forged; a window's
// own _NET_WM_PID is only a claim: a Flatpak program publishes its pid
// inside the sandbox (often 2, which out here is a kernel thread of root),
// and a program on another machine publishes a pid of that machine.
#include <cstdint>
#include <string>

namespace vornask {

struct WindowPidClues {
    // The server's record of the client that made the window; 0 when it has
    // none (a client over TCP, a server without XRes).
    std::uint32_t server_pid = 0;
    // What the window publishes as _NET_WM_PID; 0 when it publishes none.
    std::uint32_t published_pid = 0;
    // The machine the window says it runs on (WM_CLIENT_MACHINE, which EWMH
    // asks for beside _NET_WM_PID), and this machine's name.
    std::string client_machine;
    std::string host_name;
    // Whether a process of the published pid shares our root folder: it
    // lives, we may look at it, and it is no sandbox's inner number.
    bool published_process_shares_our_root = false;
};

// The server's record first; the published pid only when the server has
// none, the window runs on this machine and that pid names a process here;
// otherwise 0: a program that cannot be found.
std::uint32_t choose_window_pid(const WindowPidClues& clues);

}  // namespace vornask
