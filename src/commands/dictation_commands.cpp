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
    DictationContext* dictation = ctx.app.dictation();
    info["elevated"] = dictation && dictation->insertion.own_process_elevated();
    return compact_json(info);
}

Result<std::string> review_cancel_command(const CommandContext& ctx, ReviewCancelArgs args) {
    DictationContext* dictation = ctx.app.dictation();
    if (!dictation) {
        if (args.id) return fail("没有等待确认的内容");
        return std::string("null");
    }
    if (auto cancelled = dictation->insertion.cancel_pending_review(args.id); !cancelled)
        return fail(cancelled.error());
    return std::string("null");
}

Result<std::string> review_apply_command(const CommandContext& ctx, ReviewApplyArgs args) {
    DictationContext* dictation = ctx.app.dictation();
    if (!dictation) return fail("没有等待确认的内容");
    auto settings = [&state = ctx.state] { return state.settings_copy(); };
    TRY(dictation->insertion.apply_pending_review(settings, args.text, args.id));
    return std::string("null");
}

Result<std::string> list_running_apps_command(const CommandContext& ctx) {
    DictationContext* dictation = ctx.app.dictation();
    if (!dictation) return std::string("[]");
    return running_apps_json(collect_running_apps(dictation->windows, dictation->platform));
}

}  // namespace vornask
