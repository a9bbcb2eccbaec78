#pragma once
// What every page command works with: the running program, the state
// start-up built and the dictation pipeline. The commands are registered only
// once all three exist, so a command never finds one missing.
#include "commands/app_handle.h"

namespace vornask {

struct AppState;
struct DictationContext;

struct CommandContext {
    AppHandle& app;
    AppState& state;
    DictationContext& dictation;
};

}  // namespace vornask
