#pragma once
// Polishing a dictation and rewriting text in command mode, both through one
// OpenAI-compatible chat-completions request; the built-in prompts, the
// composition of the system prompt and the cleaning of the model's answer.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "settings/settings.h"
#include "speech/endpoint.h"

namespace vornask {

class Account;

// What is known about the program that receives the text.
struct PromptContext {
    std::string app;                   // executable name; empty when none
    std::optional<std::string> style;  // the matching rule's scene requirement
};

struct LlmTestResult {
    std::string text;
    std::uint64_t elapsed_ms = 0;
};

// The built-in system prompts used when the settings leave theirs blank.
std::string_view default_dictation_prompt();
std::string_view default_command_prompt();

// The trimmed prompt, then "\n\n当前应用：{app}", "\n场景要求：{style}" and
// "\n术语表：{terms joined by 、}" when there is something to say.
std::string polish_system_prompt(std::string_view prompt, const PromptContext& context,
                                 std::string_view hotwords);

// (system, user) of a dictation: the dictation prompt in force with the
// context and glossary, and "<transcript>\n{raw}\n</transcript>".
std::pair<std::string, std::string> build_polish_messages(const Settings& settings,
                                                          std::string_view raw,
                                                          const PromptContext& context);

// The request body before the extra parameters are merged in.
nlohmann::ordered_json chat_request_body(const LlmEndpoint& endpoint, std::string_view system,
                                         std::string_view user);

// The cleaned answer of a 2xx reply body, or the message for a body without one.
Result<std::string> parse_chat_reply(std::string_view body);

// Sends one chat request with the language-model settings through
// `account`'s HTTP client; the cleaned answer (possibly empty) or a finished
// message. Blocks; gives the request up once `*cancel` is set (the message
// is then of no use to anyone).
Result<std::string> chat_completion(Account& account, const LlmSettings& llm, std::string_view system,
                                    std::string_view user, const std::atomic<bool>* cancel = nullptr);

// Strips reasoning blocks, one wrapper tag of each kind and a lone code fence.
std::string clean_model_output(std::string_view text);

// "模型返回里没有 content：{body cut to 200 characters}".
std::string missing_content_error(std::string_view body);

// The body of the language-model test: polishes `sample` as a dictation with
// these settings and times the request.
Result<LlmTestResult> run_llm_test(Account& account, const Settings& settings,
                                   std::string_view sample);

// {"text", "elapsedMs"}.
nlohmann::ordered_json llm_test_result_json(const LlmTestResult& result);

}  // namespace vornask
