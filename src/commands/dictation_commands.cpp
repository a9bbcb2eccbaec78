/*
 * Answers commands from the running pipeline: program facts, the outcome of a review and the list
 * of running programs. The two review commands pass the page's answer on and give "null" on
 * success; an error goes back as the rejection.
 */
#include "commands/dictation_commands.h"

#include <nlohmann/json.hpp>

#include "commands/running_apps.h"
#include "core/json_text.h"
#include "core/version.h"
#include "commands/app_state.h"
#include "dictation/dictation_context.h"

namespace vornask {

Result<std::string> app_info_command(const CommandContext& ctx) {
    nlohmann::ordered_json info;
    info["version"] = std::string(kAppVersion);
    info["dataDir"] = ctx.state.data_dir.string();
    info["elevated"] = ctx.dictation.foreground.own_process_elevated();
    return compact_json(info);
}

Result<std::string> review_cancel_command(const CommandContext& ctx, ReviewCancelArgs args) {
    TRY(ctx.dictation.review.cancel(args.id));
    return std::string("null");
}

Result<std::string> review_apply_command(const CommandContext& ctx, ReviewApplyArgs args) {
    // Handed over as a function, so the settings are copied when it is called, not when the
    // command starts. It holds the state by reference and must not outlive it.
    auto settings = [&state = ctx.state] { return state.settings_copy(); };
    TRY(ctx.dictation.review.apply(settings, args.text, args.id));
    return std::string("null");
}

Result<std::string> list_running_apps_command(const CommandContext& ctx) {
    return running_apps_json(collect_running_apps(ctx.dictation.windows, ctx.dictation.processes));
}

}  // namespace vornask
