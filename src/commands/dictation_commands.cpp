#include "commands/dictation_commands.h"

#include <nlohmann/json.hpp>

#include "commands/running_apps.h"
#include "core/json_text.h"
#include "core/version.h"
#include "commands/app_state.h"
#include "dictation/dictation_context.h"

namespace vornask {

Result<std::string> app_info_command(AppHandle& app, ArgList&) {
    nlohmann::ordered_json info;
    info["version"] = std::string(kAppVersion);
    AppState* state = app.state();
    info["dataDir"] = state ? state->data_dir.string() : std::string();
    DictationContext* dictation = app.dictation();
    info["elevated"] = dictation && dictation->insertion.own_process_elevated();
    return compact_json(info);
}

Result<std::string> review_cancel_command(AppHandle& app, ArgList& args) {
    const std::optional<std::uint64_t> id = args.optional_uint64(0);
    DictationContext* dictation = app.dictation();
    if (!dictation) {
        if (id) return fail("没有等待确认的内容");
        return std::string("null");
    }
    if (auto cancelled = dictation->insertion.cancel_pending_review(id); !cancelled)
        return fail(cancelled.error());
    return std::string("null");
}

Result<std::string> review_apply_command(AppHandle& app, ArgList& args) {
    DictationContext* dictation = app.dictation();
    if (!dictation) return fail("没有等待确认的内容");
    auto settings = [&app] {
        AppState* state = app.state();
        return state ? state->settings_copy() : default_settings();
    };
    TRY(dictation->insertion.apply_pending_review(settings, args.text(0), args.optional_uint64(1)));
    return std::string("null");
}

Result<std::string> list_running_apps_command(AppHandle& app, ArgList&) {
    DictationContext* dictation = app.dictation();
    if (!dictation) return std::string("[]");
    return running_apps_json(collect_running_apps(dictation->windows, dictation->platform));
}

}  // namespace vornask
