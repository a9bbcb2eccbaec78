#pragma once
// Bodies of the settings commands.
#include "commands/app_handle.h"
#include "commands/args.h"
#include "core/result.h"

namespace vornask {

Result<std::string> get_settings_command(AppHandle& app, ArgList& args);
// args: the Settings record read from the page.
Result<std::string> save_settings_command(AppHandle& app, ArgList& args);
Result<std::string> default_prompts_command(AppHandle& app, ArgList& args);
// args: a whole Settings record, then the sample text.
Result<std::string> test_llm_command(AppHandle& app, ArgList& args);
// args: a SpeechSettings record, then the provider key.
Result<std::string> test_stt_command(AppHandle& app, ArgList& args);

}  // namespace vornask
