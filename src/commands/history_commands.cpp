/*
 * Runs the history queries and deletions on the database in the application state. A failed call
 * returns its error at once; otherwise rows and statistics are written as JSON with their keys in
 * insertion order, and the two deletions, having nothing to report, give "null".
 */
#include "commands/history_commands.h"

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "history/history_db.h"

namespace vornask {

Result<std::string> list_history_command(const CommandContext& ctx, ListHistoryArgs args) {
    auto rows = TRY(query_history(ctx.state.history_db, args.query, args.apps, args.limit));
    // Starting from an array gives the page "[]" when no row matches.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& row : rows) list.push_back(row);
    return compact_json(list);
}

Result<std::string> history_stats_command(const CommandContext& ctx, HistoryStatsArgs args) {
    auto stats = TRY(history_stats(ctx.state.history_db, args.since));
    return compact_json(nlohmann::ordered_json(stats));
}

Result<std::string> delete_history_command(const CommandContext& ctx, DeleteHistoryArgs args) {
    TRY(delete_history(ctx.state.history_db, args.id));
    return std::string("null");
}

Result<std::string> clear_history_command(const CommandContext& ctx) {
    TRY(clear_history(ctx.state.history_db));
    return std::string("null");
}

}  // namespace vornask
