#pragma once
// What a run asks of the language model: whether a dictation is polished,
// whether the answer can be trusted, and the exact request of a command.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "llm/polish.h"
#include "settings/settings.h"

namespace vornask {

// A rule's "on" polishes whatever `llm.enabled` says, "off" never does;
// "inherit" (or no rule) follows `llm.enabled`.
bool polish_wanted(const AppRule* rule, const Settings& settings);

// Whether the language model can be reached with these settings at all,
// given the login token and the builtin language-model service.
bool llm_available(const LlmSettings& llm, const std::optional<std::string>& token,
                   Availability llm_service);

// True when the polished text is implausibly long for the transcript: more
// characters than raw × 3 / 2 + 15.
bool polish_looks_wrong(std::string_view raw, std::string_view polished);

// (system, user) of a command: the instruction block, followed directly by
// the selection block when something was selected.
std::pair<std::string, std::string> build_command_request(
    const Settings& settings, std::string_view instruction,
    const std::optional<std::string>& selection, const PromptContext& context);

}  // namespace vornask
