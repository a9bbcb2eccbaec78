#include "commands/settings_commands.h"

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "hotkey/grammar.h"
#include "llm/polish.h"
#include "settings/settings_json.h"
#include "settings/settings_store.h"
#include "speech/diagnostics.h"
#include "speech/endpoint.h"

namespace vornask {

Result<std::string> get_settings_command(const CommandContext& ctx) {
    Settings copy = ctx.state.settings_copy();
    std::string out;
    serialize_settings(copy, out);
    return out;
}

Result<std::string> save_settings_command(const CommandContext& ctx, SaveSettingsArgs args) {
    AppState& state = ctx.state;
    AppHandle& app = ctx.app;
    Settings next = std::move(args.settings);

    // Checks first: a save that fails one changes nothing at all.
    if (next.llm.provider.value() != LlmProvider::builtin) {
        nlohmann::json scratch = nlohmann::json::object();
        TRY(merge_extra_body(next.llm.extra_body, scratch));
    }
    TRY(validate_hotkey_pair(next.hotkeys.dictation, next.hotkeys.command));

    // From here on the file holds the new settings, whatever follows.
    TRY(write_settings_file(state.settings_path, next));

    HotkeySettings old_hotkeys;
    std::uint32_t old_limit = 0;
    {
        std::shared_lock lock(state.settings_mutex);
        old_hotkeys = state.current_settings.hotkeys;
        old_limit = state.current_settings.general.history_limit;
    }

    // Re-binding drops a half-pressed hotkey, so only a real change does it.
    if (next.hotkeys.dictation != old_hotkeys.dictation ||
        next.hotkeys.command != old_hotkeys.command ||
        next.hotkeys.esc_cancel != old_hotkeys.esc_cancel) {
        TRY(apply_hotkeys(app.hotkeys(), next.hotkeys.dictation, next.hotkeys.command,
                          next.hotkeys.esc_cancel));
    }

    std::string payload;
    serialize_settings(next, payload);
    // The settings are saved; a page not there to hear it reads them when it loads.
    (void)app.emit_all(PageEvent::settings_updated, std::move(payload));

    const std::uint32_t new_limit = next.general.history_limit;
    state.replace_settings(std::move(next));
    // The history's lock may be held by a long search or a writer, which the
    // UI thread must not wait for: the rows go afterwards, announced by
    // "history-updated" when some did, to the limit in force by then.
    if (new_limit < old_limit) state.history_trims.start(app);
    return std::string("null");
}

Result<std::string> default_prompts_command(const CommandContext&) {
    nlohmann::ordered_json prompts;
    prompts["dictation"] = std::string(default_dictation_prompt());
    prompts["command"] = std::string(default_command_prompt());
    return compact_json(prompts);
}

Result<std::string> test_llm_command(const CommandContext& ctx, TestLlmArgs args) {
    auto result = TRY(run_llm_test(ctx.app.account(), args.settings, args.sample));
    return compact_json(llm_test_result_json(result));
}

Result<std::string> test_stt_command(const CommandContext& ctx, TestSttArgs args) {
    auto result = TRY(run_stt_diagnostics(ctx.app.account(), args.provider, args.stt));
    return compact_json(stt_test_result_json(result));
}

}  // namespace vornask
