#pragma once
// The program's start: single instance, the windows, the start-up steps,
// then the GTK main loop for the life of the process.

namespace vornask {

// Returns only when the program cannot start (or is a second copy, 0).
int run_desktop(int argc, char** argv);

}  // namespace vornask
