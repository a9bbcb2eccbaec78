/*
 * Declares the history commands and the structs their arguments are read into. Each struct pairs
 * its members with the page's keys in fields(), and the command table takes the keys from there.
 */
#pragma once
// Bodies of the history commands.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "commands/args.h"
#include "commands/command_context.h"
#include "core/result.h"

namespace vornask {

struct ListHistoryArgs {
    std::string query;
    // Optional, so that no filter at all can be told from an empty list of programs.
    std::optional<std::vector<std::string>> apps;  // none: every program
    std::uint32_t limit = 0;
    // A new argument needs both a member and an entry here, placed in the order it is to be read.
    static constexpr auto fields() {
        return std::tuple{arg_field("query", &ListHistoryArgs::query), arg_field("apps", &ListHistoryArgs::apps),
                          arg_field("limit", &ListHistoryArgs::limit)};
    }
};

struct HistoryStatsArgs {
    std::int64_t since = 0;
    static constexpr auto fields() { return std::tuple{arg_field("since", &HistoryStatsArgs::since)}; }
};

struct DeleteHistoryArgs {
    std::int64_t id = 0;
    static constexpr auto fields() { return std::tuple{arg_field("id", &DeleteHistoryArgs::id)}; }
};

Result<std::string> list_history_command(const CommandContext& ctx, ListHistoryArgs args);
Result<std::string> history_stats_command(const CommandContext& ctx, HistoryStatsArgs args);
Result<std::string> delete_history_command(const CommandContext& ctx, DeleteHistoryArgs args);
Result<std::string> clear_history_command(const CommandContext& ctx);

}  // namespace vornask
