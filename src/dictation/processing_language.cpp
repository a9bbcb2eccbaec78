/*
 * Settles from the rule, settings and login whether the model is used, judges its reply by length,
 * and builds a command's request.
 */
#include "dictation/processing_language.h"

#include "core/text.h"
#include "speech/endpoint.h"

namespace vornask {

bool polish_wanted(const AppRule* rule, const Settings& settings) {
    if (!rule) return settings.llm.enabled;
    switch (rule->polish.value()) {
        case RulePolish::on: return true;
        case RulePolish::off: return false;
        case RulePolish::inherit: return settings.llm.enabled;
    }
    return settings.llm.enabled;
}

bool llm_available(const LlmSettings& llm, const std::optional<std::string>& token,
                   Availability llm_service) {
    return resolve_llm_endpoint(llm, token, llm_service).has_value();
}

bool polish_looks_wrong(std::string_view raw, std::string_view polished) {
    // Whole-number arithmetic: 5 raw characters allow 5 * 3 / 2 + 15 = 22, so 23 look wrong. The
    // constant gives short transcripts room.
    return char_count(polished) > char_count(raw) * 3 / 2 + 15;
}

std::pair<std::string, std::string> build_command_request(
    const Settings& settings, std::string_view instruction,
    const std::optional<std::string>& selection, const PromptContext& context) {
    std::string user = "<instruction>\n";
    user += trim(instruction);
    user += "\n</instruction>";
    if (selection) {
        user += "\n<selection>\n";
        // Goes in untrimmed, unlike the instruction, so the model sees the selection's own outer
        // whitespace.
        user += *selection;
        user += "\n</selection>";
    }
    std::string_view prompt = trim(settings.llm.command_prompt);
    // A prompt of blanks alone counts as unset.
    if (prompt.empty()) prompt = default_command_prompt();
    return {polish_system_prompt(prompt, context, settings.stt.hotwords), std::move(user)};
}

}  // namespace vornask
