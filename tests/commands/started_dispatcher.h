#pragma once
// The dispatcher as the program has it once start-up is done: its commands
// registered on an application, a state and the application's dictation
// pipeline.
#include <memory>

#include "commands/dispatcher.h"
#include "commands/app_state.h"
#include "fake_app.h"
#include "history/history_db.h"
#include "settings/settings.h"

namespace vornask {

// A state whose settings file is never there to write and whose history is
// in memory; nobody reads its controller inbox.
inline std::unique_ptr<AppState> memory_state(Settings settings = default_settings()) {
    auto [tx, rx] = make_channel<ControllerEvent>();
    return std::make_unique<AppState>(tx, "/nonexistent/settings.json", "/nonexistent", std::move(settings),
                                      open_memory_history_db());
}

inline Dispatcher started_dispatcher(TaskPool& pool, FakeApp& app, AppState& state) {
    Dispatcher dispatcher(pool);
    dispatcher.register_commands({app, state, app.dictation()});
    return dispatcher;
}

}  // namespace vornask
