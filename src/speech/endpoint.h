#pragma once
// Turning the speech and language-model settings into concrete endpoints:
// address, key, model and options, plus the names of channels used in
// messages and the joining of a base address with an endpoint suffix. No
// request is made here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/account.h"
#include "core/result.h"
#include "settings/settings.h"

namespace vornask {

class Account;

struct SttEndpoint {
    SpeechProvider provider = SpeechProvider::builtin;
    SpeechProtocol protocol = SpeechProtocol::http;
    std::string base_url;  // as saved, untrimmed
    std::string api_key;   // the login token for the builtin provider
    std::string model;
    std::string language;
    std::string hotwords;
    std::uint64_t timeout_secs = 0;
    bool final_pass = false;
};

struct LlmEndpoint {
    std::string base_url;
    std::string api_key;
    std::string model;
    std::string extra_body;
    std::string name;  // display name used in messages
    std::uint64_t timeout_secs = 0;
    float temperature = 0.0f;
    bool builtin = false;
};

// The builtin provider's key is the login token (empty without one).
// Any provider but the builtin one is the channel under its key.
SttEndpoint resolve_stt_endpoint(const SpeechSettings& stt, const SpeechProviderChoice& provider,
                                 const std::optional<std::string>& token);
// The same with `account`'s login token.
SttEndpoint resolve_stt_endpoint(const Account& account, const SpeechSettings& stt,
                                 const SpeechProviderChoice& provider);
std::string stt_channel_name(SpeechProvider provider, std::string_view base_url);
// The builtin provider needs a login token and a language-model service the
// server has not switched off.
Result<LlmEndpoint> resolve_llm_endpoint(const LlmSettings& llm,
                                         const std::optional<std::string>& token,
                                         Availability llm_service);
// The same with `account`'s login and service flags.
Result<LlmEndpoint> resolve_llm_endpoint(const Account& account, const LlmSettings& llm);

// account_server_base() + "/v1".
std::string builtin_api_base();

// "{label}（{host[:port]}）", or the label alone when the address has no host.
std::string channel_display_name(std::string_view label, std::string_view base_url);

// "{scheme}://{host}{path}/{suffix}" with ws/wss mapped to http/https and the
// path normalised by normalize_base_path.
Result<std::string> join_endpoint_url(std::string_view base_url, std::string_view suffix);

// The path without query, fragment, trailing "/" and one known endpoint
// suffix; an empty path without such a suffix becomes "/v1".
std::string normalize_base_path(std::string_view path);

// Merges the members of the user's extra-parameters text into a request body,
// never "messages" or "stream". Blank text changes nothing.
Result<void> merge_extra_body(std::string_view extra, nlohmann::ordered_json& body);
Result<void> merge_extra_body(std::string_view extra, nlohmann::json& body);

// The hotwords text split into glossary terms: lines, then pieces between
// ",", "，" and "、", trimmed, empty pieces dropped, order and repeats kept.
std::vector<std::string> glossary_terms(std::string_view hotwords);

}  // namespace vornask
