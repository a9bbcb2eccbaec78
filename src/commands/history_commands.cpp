#include "commands/history_commands.h"

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "history/history_db.h"

namespace vornask {

namespace {

AppState* state_of(AppHandle& app) { return app.state(); }

constexpr const char* kNotStarted = "程序还没有启动完成";

}  // namespace

Result<std::string> list_history_command(AppHandle& app, ArgList& args) {
    AppState* state = state_of(app);
    if (!state) return fail(kNotStarted);
    auto rows = TRY(query_history(state->history_db, args.text(0), args.texts(1), args.uint32(2)));
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& row : rows) list.push_back(row);
    return compact_json(list);
}

Result<std::string> history_stats_command(AppHandle& app, ArgList& args) {
    AppState* state = state_of(app);
    if (!state) return fail(kNotStarted);
    auto stats = TRY(history_stats(state->history_db, args.int64(0)));
    return compact_json(nlohmann::ordered_json(stats));
}

Result<std::string> delete_history_command(AppHandle& app, ArgList& args) {
    AppState* state = state_of(app);
    if (!state) return fail(kNotStarted);
    TRY(delete_history(state->history_db, args.int64(0)));
    return std::string("null");
}

Result<std::string> clear_history_command(AppHandle& app, ArgList&) {
    AppState* state = state_of(app);
    if (!state) return fail(kNotStarted);
    TRY(clear_history(state->history_db));
    return std::string("null");
}

}  // namespace vornask
