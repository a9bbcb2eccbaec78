/*
 * Turns the user's settings into what a request needs: address, key, model and protocol for
 * speech, and the same kind of record for the language model. The overloads taking an Account only
 * fetch its token and service state and pass them on, so the rules themselves depend on their
 * arguments alone. Address helpers then cut a pasted address back to its base and append the
 * wanted endpoint, and further helpers merge extra request fields and split the glossary.
 */
#include "speech/endpoint.h"

#include "account/account.h"
#include "core/json_read.h"
#include "core/text.h"
#include "net/websocket_url.h"

namespace vornask {

namespace {

// The views point at string literals, so a Preset can be copied and kept freely.
struct Preset {
    std::string_view base_url;
    std::string_view model;
};

// What a channel of the provider falls back to where it leaves the address
// or the model blank.
constexpr Preset preset_of(SpeechProvider provider) {
    switch (provider) {
        case SpeechProvider::siliconflow:
            return {"https://api.siliconflow.cn/v1", "FunAudioLLM/SenseVoiceSmall"};
        case SpeechProvider::groq: return {"https://api.groq.com/openai/v1", "whisper-large-v3-turbo"};
        case SpeechProvider::openai: return {"https://api.openai.com/v1", "gpt-4o-mini-transcribe"};
        // These have no fallback: a blank address or model stays empty. The builtin provider gets
        // its values in resolve_stt_endpoint and returns before a preset is asked for.
        case SpeechProvider::builtin:
        case SpeechProvider::custom:
        case SpeechProvider::other: return {};
    }
    return {};
}

// Only the custom channel may stream, and only when it says so exactly.
SpeechProtocol channel_protocol(SpeechProvider provider, const Channel& channel) {
    switch (provider) {
        case SpeechProvider::custom: return channel.protocol.value();
        case SpeechProvider::builtin:
        case SpeechProvider::siliconflow:
        case SpeechProvider::groq:
        case SpeechProvider::openai:
        case SpeechProvider::other: return SpeechProtocol::http;
    }
    return SpeechProtocol::http;
}

// White space alone counts as blank, so a field holding only spaces falls back like an empty one.
bool blank(std::string_view text) { return trim(text).empty(); }

}  // namespace

// Speech and language model share this base for the builtin provider.
std::string builtin_api_base() { return account_server_base() + "/v1"; }

SttEndpoint resolve_stt_endpoint(const Account& account, const SpeechSettings& stt,
                                 const SpeechProviderChoice& provider) {
    return resolve_stt_endpoint(stt, provider, account.current_token());
}

// Copies the general speech settings first, then fills in the rest by provider. It reports no
// error: a missing token, address or key is left empty for the code that uses the endpoint to
// refuse.
SttEndpoint resolve_stt_endpoint(const SpeechSettings& stt, const SpeechProviderChoice& provider,
                                 const std::optional<std::string>& token) {
    SttEndpoint e;
    e.provider = provider.value();
    e.language = stt.language;
    e.hotwords = stt.hotwords;
    e.timeout_secs = stt.timeout_secs;
    e.final_pass = stt.final_pass;
    // The builtin provider ignores the channels altogether, and it takes its protocol from the
    // general speech settings instead of from a channel.
    if (e.provider == SpeechProvider::builtin) {
        e.protocol = stt.protocol.value();
        e.base_url = builtin_api_base();
        e.api_key = token.value_or("");
        e.model = "auto";
        return e;
    }
    const Preset preset = preset_of(e.provider);
    Channel channel;
    // Looked up by the text of the choice, not by its enum value. Without an entry the channel
    // stays at its defaults, so the presets fill the address and model.
    if (auto it = stt.channels.find(std::string(provider.text())); it != stt.channels.end())
        channel = it->second;
    // Address and model fall back separately, so a channel may name its own model and keep the
    // preset address. A value that is not blank is copied with any white space around it, which is
    // why users of these fields trim them.
    e.base_url = blank(channel.base_url) ? std::string(preset.base_url) : channel.base_url;
    e.model = blank(channel.model) ? std::string(preset.model) : channel.model;
    e.api_key = channel.api_key;
    e.protocol = channel_protocol(e.provider, channel);
    return e;
}

std::string stt_channel_name(SpeechProvider provider, std::string_view base_url) {
    switch (provider) {
        case SpeechProvider::builtin: return "内置渠道";
        case SpeechProvider::siliconflow: return "硅基流动渠道";
        case SpeechProvider::groq: return "Groq 渠道";
        case SpeechProvider::openai: return "OpenAI 渠道";
        case SpeechProvider::custom:
        case SpeechProvider::other: return channel_display_name("自定义渠道", base_url);
    }
    return channel_display_name("自定义渠道", base_url);
}

// Adds the host part of the address to the label, so that messages tell apart channels with the
// same label. When the address cannot be parsed or has no host, the label stands alone.
std::string channel_display_name(std::string_view label, std::string_view base_url) {
    auto url = parse_url(trim(base_url));
    if (!url || url->host.empty()) return std::string(label);
    return std::string(label) + "（" + url_authority(*url) + "）";
}

Result<LlmEndpoint> resolve_llm_endpoint(const Account& account, const LlmSettings& llm) {
    return resolve_llm_endpoint(llm, account.current_token(), account.builtin_services().llm);
}

// Unlike the speech variant this one fails with a message when something is missing, so a
// successful result for either provider has passed its checks.
Result<LlmEndpoint> resolve_llm_endpoint(const LlmSettings& llm,
                                         const std::optional<std::string>& token,
                                         Availability llm_service) {
    LlmEndpoint e;
    e.timeout_secs = llm.timeout_secs;
    e.temperature = llm.temperature;
    switch (llm.provider.value()) {
        case LlmProvider::custom:
            // The key is not required here: an address and a model are enough for a service of
            // one's own.
            if (blank(llm.base_url) || blank(llm.model))
                return fail("还没填大模型的服务地址和模型（设置 → 大模型）");
            e.base_url = llm.base_url;
            e.api_key = llm.api_key;
            e.model = llm.model;
            e.extra_body = llm.extra_body;
            e.name = channel_display_name("大模型渠道", llm.base_url);
            return e;
        case LlmProvider::builtin:
            if (!token)
                return fail("还没登录 Vornask 账号：到 设置 → 账号 登录后就能免费使用内置的润色和改写");
            // Only a definite "no" refuses. Any other state lets the request go ahead, and the
            // login check above comes first so that it decides the message.
            if (llm_service == Availability::no)
                return fail("Vornask 服务端还没开通润色和改写，可以先在 设置 → 大模型 里用自己的服务");
            e.base_url = builtin_api_base();
            e.api_key = *token;
            e.model = "auto";
            e.name = "内置渠道";
            e.builtin = true;
            return e;
    }
    return e;
}

// Reduces a path to the API's base, so users may paste either the base or a full endpoint address.
// "/v1/chat/completions/?x=1" loses its query, then the trailing slash, then the suffix, and gives
// "/v1".
std::string normalize_base_path(std::string_view path) {
    std::size_t cut = path.find_first_of("?#");
    if (cut != std::string_view::npos) path = path.substr(0, cut);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    for (std::string_view suffix : {"/audio/transcriptions/stream/check",
                                    "/audio/transcriptions/stream", "/audio/transcriptions",
                                    "/chat/completions"}) {
        // At most one suffix is removed, and the rest is returned as it is, even when empty:
        // "/audio/transcriptions" gives "", not "/v1".
        if (path.ends_with(suffix)) return std::string(path.substr(0, path.size() - suffix.size()));
    }
    // Only an address without a path of its own gets the default.
    if (path.empty()) return "/v1";
    return std::string(path);
}

// Works on the text alone and keeps what stands between "://" and the path as written, port
// included. Query and fragment are dropped. ws and wss are accepted and become http and https, so
// one address serves both streaming and uploads.
Result<std::string> join_endpoint_url(std::string_view base_url, std::string_view suffix) {
    std::string_view base = trim(base_url);
    if (base.empty()) return fail("没有填写服务地址");
    auto bad = [&] { return fail("服务地址需要以 http:// 或 https:// 开头：" + std::string(base)); };
    std::size_t sep = base.find("://");
    if (sep == std::string_view::npos) return bad();
    std::string scheme = ascii_lower(base.substr(0, sep));
    if (scheme == "ws") scheme = "http";
    else if (scheme == "wss") scheme = "https";
    else if (scheme != "http" && scheme != "https") return bad();
    std::string_view rest = base.substr(sep + 3);
    // The host also ends at "?" or "#", since an address may have a query without any path.
    std::size_t host_end = rest.find_first_of("/?#");
    std::string_view host = rest.substr(0, host_end);
    if (host.empty()) return bad();
    std::string path =
        normalize_base_path(host_end == std::string_view::npos ? std::string_view() : rest.substr(host_end));
    return scheme + "://" + std::string(host) + path + "/" + std::string(suffix);
}

namespace {

// A template because the two JSON types that callers use, ordered and sorted, are distinct; each
// value is converted to the body's own type.
template <class Json>
Result<void> merge_into(std::string_view extra, Json& body) {
    if (blank(extra)) return {};
    auto read = read_ordered_json(extra, kMaxJsonDepth);
    if (!read) return fail("额外请求参数不是合法 JSON：" + read.error());
    const nlohmann::ordered_json& parsed = *read;
    if (!parsed.is_object()) return fail("额外请求参数必须是 JSON 对象");
    // The extra text has been checked by now, so a mistake in it is reported even when the body
    // cannot take the fields.
    if (!body.is_object()) return {};
    for (auto it = parsed.begin(); it != parsed.end(); ++it) {
        // The conversation and the streaming mode stay as the request set them; other keys replace
        // a value already in the body.
        if (it.key() == "messages" || it.key() == "stream") continue;
        body[it.key()] = Json(it.value());
    }
    return {};
}

}  // namespace

Result<void> merge_extra_body(std::string_view extra, nlohmann::ordered_json& body) {
    return merge_into(extra, body);
}

Result<void> merge_extra_body(std::string_view extra, nlohmann::json& body) {
    return merge_into(extra, body);
}

// Splits at line feeds, ASCII commas and the two Chinese commas, and drops blank pieces. "a,
// b\r\n\nc" gives a, b and c. Order and duplicates are kept.
std::vector<std::string> glossary_terms(std::string_view hotwords) {
    std::vector<std::string> terms;
    std::size_t start = 0;
    auto take = [&](std::string_view piece) {
        std::string_view t = trim(piece);
        if (!t.empty()) terms.emplace_back(t);
    };
    std::size_t i = 0;
    // Runs one step past the last character, so the end of the text closes the last term just as a
    // separator would.
    while (i <= hotwords.size()) {
        std::size_t sep_len = 0;
        if (i == hotwords.size()) sep_len = 0;
        else if (hotwords[i] == '\n' || hotwords[i] == ',') sep_len = 1;
        else if (hotwords.substr(i).starts_with("，") || hotwords.substr(i).starts_with("、"))
            sep_len = 3;
        if (i == hotwords.size() || sep_len > 0) {
            // "\r\n" line ends: the "\r" is trailing white space of the piece.
            take(hotwords.substr(start, i - start));
            if (i == hotwords.size()) break;
            i += sep_len;
            start = i;
            continue;
        }
        ++i;
    }
    return terms;
}

}  // namespace vornask
