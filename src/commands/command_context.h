#pragma once
// What every page command works with: the running program and the state
// start-up built. The commands are registered only once both exist, so a
// command never finds either missing.
#include "commands/app_handle.h"

namespace vornask {

struct AppState;

struct CommandContext {
    AppHandle& app;
    AppState& state;
};

}  // namespace vornask
