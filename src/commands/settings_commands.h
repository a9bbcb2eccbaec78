/*
 * Declares the argument records and entry points for reading, saving and trying out settings. Each
 * record's fields() pairs an argument name with the member it belongs to. Every body answers with
 * JSON text or an error, and the two tests take the settings to try from their arguments, not from
 * the app state.
 */
#pragma once
// Bodies of the settings commands.
#include <string>
#include <tuple>

#include "commands/args.h"
#include "commands/command_context.h"
#include "core/result.h"
#include "settings/settings.h"

namespace vornask {

struct SaveSettingsArgs {
    Settings settings;
    static constexpr auto fields() { return std::tuple{arg_field("settings", &SaveSettingsArgs::settings)}; }
};

// A whole Settings record, then the sample text.
struct TestLlmArgs {
    Settings settings;
    std::string sample;
    static constexpr auto fields() {
        return std::tuple{arg_field("settings", &TestLlmArgs::settings), arg_field("sample", &TestLlmArgs::sample)};
    }
};

// A SpeechSettings record, then the provider key.
struct TestSttArgs {
    SpeechSettings stt;
    SpeechProviderChoice provider;
    static constexpr auto fields() {
        return std::tuple{arg_field("stt", &TestSttArgs::stt), arg_field("provider", &TestSttArgs::provider)};
    }
};

Result<std::string> get_settings_command(const CommandContext& ctx);
// An error does not prove that nothing was written: a failed check leaves the file alone, but
// re-binding the hotkeys comes after the write.
Result<std::string> save_settings_command(const CommandContext& ctx, SaveSettingsArgs args);
Result<std::string> default_prompts_command(const CommandContext& ctx);
Result<std::string> test_llm_command(const CommandContext& ctx, TestLlmArgs args);
Result<std::string> test_stt_command(const CommandContext& ctx, TestSttArgs args);

}  // namespace vornask
