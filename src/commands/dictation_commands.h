#pragma once
// Bodies of the commands that reach the dictation pipeline: the program's
// own facts, the review panel's answers and the running-program list.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "commands/args.h"
#include "commands/command_context.h"
#include "core/result.h"

namespace vornask {

struct ReviewCancelArgs {
    std::optional<std::uint64_t> id;  // the review the answer belongs to
    static constexpr auto fields() { return std::tuple{arg_field("id", &ReviewCancelArgs::id)}; }
};

struct ReviewApplyArgs {
    std::string text;  // as the user confirmed it
    std::optional<std::uint64_t> id;
    static constexpr auto fields() {
        return std::tuple{arg_field("text", &ReviewApplyArgs::text), arg_field("id", &ReviewApplyArgs::id)};
    }
};

Result<std::string> app_info_command(const CommandContext& ctx);
Result<std::string> review_cancel_command(const CommandContext& ctx, ReviewCancelArgs args);
Result<std::string> review_apply_command(const CommandContext& ctx, ReviewApplyArgs args);
Result<std::string> list_running_apps_command(const CommandContext& ctx);

}  // namespace vornask
