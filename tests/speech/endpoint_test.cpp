/*
 * Checks how settings become the addresses and credentials that requests use. The first tests
 * cover the text rules alone: joining a base with a suffix, cleaning its path and naming a
 * channel. The fixture tests then resolve whole speech and language model endpoints, where the
 * login held by the account supplies the builtin key. The last ones cover what goes into a request
 * body, the user's extra parameters and the list of glossary terms.
 */
#include <gtest/gtest.h>

#include "account/account_fixture.h"
#include "settings/settings.h"
#include "speech/endpoint.h"

namespace vornask {
namespace {

using testing_account::AccountFixture;

TEST(JoinEndpointUrl, NormalisesTheBaseAndMapsTheScheme) {
    // Blanks around the base, its query and its fragment are dropped. An empty path becomes /v1,
    // and a known suffix is taken off before the new one is added, so a pasted full address does
    // not get it twice. The host keeps its capitals and the port stays even when it is the
    // default, as in h:80.
    struct Case {
        const char* base;
        const char* suffix;
        const char* expected;
    } cases[] = {
        {"https://api.example.com", "chat/completions", "https://api.example.com/v1/chat/completions"},
        {"https://api.example.com/", "chat/completions", "https://api.example.com/v1/chat/completions"},
        {"https://api.example.com/v1", "chat/completions", "https://api.example.com/v1/chat/completions"},
        {" https://api.example.com/v1/ ", "chat/completions", "https://api.example.com/v1/chat/completions"},
        {"https://api.example.com/v1/chat/completions?x=1", "chat/completions",
         "https://api.example.com/v1/chat/completions"},
        {"https://api.example.com/chat/completions", "chat/completions",
         "https://api.example.com/chat/completions"},
        {"wss://Host.Example:8443/v1", "audio/transcriptions",
         "https://Host.Example:8443/v1/audio/transcriptions"},
        {"WS://h:80/openai/v1//", "audio/transcriptions", "http://h:80/openai/v1/audio/transcriptions"},
        {"HTTP://h/v1/audio/transcriptions/stream/check", "audio/transcriptions",
         "http://h/v1/audio/transcriptions"},
        {"https://h#frag", "chat/completions", "https://h/v1/chat/completions"},
        {"https://h?q", "chat/completions", "https://h/v1/chat/completions"},
    };
    for (const auto& c : cases) {
        auto url = join_endpoint_url(c.base, c.suffix);
        ASSERT_TRUE(url.has_value()) << c.base << ": " << url.error();
        EXPECT_EQ(*url, c.expected) << c.base;
    }
}

TEST(JoinEndpointUrl, RefusesWhatIsNotAWebAddress) {
    struct Case {
        const char* base;
        const char* expected;
    } cases[] = {
        {"ftp://files.example/v1", "服务地址需要以 http:// 或 https:// 开头：ftp://files.example/v1"},
        {"  api.example.com/v1 ", "服务地址需要以 http:// 或 https:// 开头：api.example.com/v1"},
        {"http://", "服务地址需要以 http:// 或 https:// 开头：http://"},
        {"https:///v1", "服务地址需要以 http:// 或 https:// 开头：https:///v1"},
        {" \t\u3000", "没有填写服务地址"},
        {"", "没有填写服务地址"},
    };
    for (const auto& c : cases) {
        auto url = join_endpoint_url(c.base, "chat/completions");
        ASSERT_FALSE(url.has_value()) << c.base;
        EXPECT_EQ(url.error(), c.expected);
    }
}

TEST(NormalizeBasePath, RemovesOneKnownSuffix) {
    // The longest known suffix goes, once: a doubled /chat/completions keeps its first half. /v1
    // stands in for a path that was empty to begin with, not for one emptied by the removal, so
    // /audio/transcriptions gives an empty text.
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"", "/v1"},
        {"/", "/v1"},
        {"/v1/", "/v1"},
        {"/v1/audio/transcriptions/stream", "/v1"},
        {"/v1/audio/transcriptions/stream/check?x", "/v1"},
        {"/audio/transcriptions", ""},
        {"/v1/chat/completions/chat/completions", "/v1/chat/completions"},
        {"/custom/path#f", "/custom/path"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_base_path(c.path), c.expected) << c.path;
}

TEST(ChannelNames, ShowTheHostAndOnlyAnUnusualPort) {
    // The builtin channel and the presets have fixed names whatever the base is. A custom or
    // unknown provider shows its host in lower case, and the port unless it is the default of the
    // scheme, such as 443 for https or 21 for ftp. When no host can be read, the bracket is left
    // out.
    struct Case {
        SpeechProvider provider;
        const char* base;
        const char* expected;
    } cases[] = {
        {SpeechProvider::builtin, "https://x", "内置渠道"},
        {SpeechProvider::siliconflow, "", "硅基流动渠道"},
        {SpeechProvider::groq, "", "Groq 渠道"},
        {SpeechProvider::openai, "", "OpenAI 渠道"},
        {SpeechProvider::custom, "https://asr.example.com/v1", "自定义渠道（asr.example.com）"},
        {SpeechProvider::custom, " https://asr.example.com:443/v1 ", "自定义渠道（asr.example.com）"},
        {SpeechProvider::custom, "http://10.0.0.2:8080", "自定义渠道（10.0.0.2:8080）"},
        {SpeechProvider::custom, "wss://ASR.Example:9000/v1", "自定义渠道（asr.example:9000）"},
        {SpeechProvider::custom, "not a url", "自定义渠道"},
        {SpeechProvider::custom, "", "自定义渠道"},
        {SpeechProvider::other, "http://h:80/", "自定义渠道（h）"},
        {SpeechProvider::custom, "ftp://files.example:21/v1", "自定义渠道（files.example）"},
    };
    for (const auto& c : cases) EXPECT_EQ(stt_channel_name(c.provider, c.base), c.expected) << c.base;
}

// The protocol is given as settings text, so a test can also pass spellings that the reader does
// not recognise.
Channel channel(const char* base_url, const char* api_key, const char* model, const char* protocol) {
    return {base_url, api_key, model, SpeechProtocolChoice::read(protocol)};
}

// Puts one channel into the default settings, replacing any with the same key. The language zh and
// the timeout of 60 in the expected rows come from those defaults.
SpeechSettings speech_with(std::string provider_key, Channel channel) {
    SpeechSettings stt = default_speech_settings();
    stt.channels[provider_key] = std::move(channel);
    return stt;
}

class SttEndpoints : public AccountFixture {};

TEST_F(SttEndpoints, ResolveFromPresetsChannelsAndLogin) {
    // Only the custom provider streams here, and only when its protocol is exactly "stream";
    // another case or a leading blank gives http. Presets fill in a blank address or model, but a
    // model that has text keeps its blanks. The empty SpeechSettings shows that language and
    // timeout come from the settings and not from the preset: they end as "" and 0.
    struct Case {
        const char* label;
        SpeechSettings stt;
        const char* provider;  // as the settings name it
        SttEndpoint expected;
    } cases[] = {
        {"custom stream", speech_with("custom", channel("ws://h/v1", "k", "m", "stream")), "custom",
         {SpeechProvider::custom, SpeechProtocol::stream, "ws://h/v1", "k", "m", "zh", "", 60, false}},
        {"custom protocol in another case", speech_with("custom", channel("ws://h/v1", "k", "m", "Stream")),
         "custom", {SpeechProvider::custom, SpeechProtocol::http, "ws://h/v1", "k", "m", "zh", "", 60, false}},
        {"custom protocol with blanks", speech_with("custom", channel("ws://h/v1", "k", "m", " stream")),
         "custom", {SpeechProvider::custom, SpeechProtocol::http, "ws://h/v1", "k", "m", "zh", "", 60, false}},
        {"preset never streams", speech_with("groq", channel("", "gk", "", "stream")), "groq",
         {SpeechProvider::groq, SpeechProtocol::http, "https://api.groq.com/openai/v1", "gk", "whisper-large-v3-turbo", "zh", "",
          60, false}},
        {"blank model takes the preset's, blanks of a saved one stay",
         speech_with("siliconflow", channel(" \t", "", "  my-model ", "")), "siliconflow",
         {SpeechProvider::siliconflow, SpeechProtocol::http, "https://api.siliconflow.cn/v1", "", "  my-model ", "zh", "", 60,
          false}},
        {"a preset whose channel is missing", SpeechSettings{}, "openai",
         {SpeechProvider::openai, SpeechProtocol::http, "https://api.openai.com/v1", "", "gpt-4o-mini-transcribe", "", "", 0,
          false}},
        {"a channel of the file's own streams never and has no preset",
         speech_with("mine", channel("ws://h/v1", "k", "", "stream")), "mine",
         {SpeechProvider::other, SpeechProtocol::http, "ws://h/v1", "k", "", "zh", "", 60, false}},
        {"a provider without channel or preset", default_speech_settings(), "nobody",
         {SpeechProvider::other, SpeechProtocol::http, "", "", "", "zh", "", 60, false}},
    };
    for (const auto& c : cases) {
        // A name without an enum value reads as other, yet its text still finds the channel:
        // "mine" resolves to the address saved under that key.
        SttEndpoint e = resolve_stt_endpoint(account, c.stt, SpeechProviderChoice::read(c.provider));
        // Compared one by one so that a failure names the field and the row. hotwords and
        // final_pass are checked in the next test.
        EXPECT_EQ(e.provider, c.expected.provider) << c.label;
        EXPECT_EQ(e.protocol, c.expected.protocol) << c.label;
        EXPECT_EQ(e.base_url, c.expected.base_url) << c.label;
        EXPECT_EQ(e.api_key, c.expected.api_key) << c.label;
        EXPECT_EQ(e.model, c.expected.model) << c.label;
        EXPECT_EQ(e.language, c.expected.language) << c.label;
        EXPECT_EQ(e.timeout_secs, c.expected.timeout_secs) << c.label;
    }
}

TEST_F(SttEndpoints, BuiltinUsesTheLoginWhenThereIsOne) {
    SpeechSettings stt = default_speech_settings();
    // An unknown protocol falls back to http on the builtin channel as well.
    stt.protocol = SpeechProtocolChoice::read("weird");
    stt.hotwords = "a，b";
    stt.final_pass = true;
    // Without a login the endpoint still resolves, with address and model in place and just the
    // key empty, so it is up to the caller to notice the missing login.
    SttEndpoint out = resolve_stt_endpoint(account, stt, SpeechProvider::builtin);
    EXPECT_EQ(out.api_key, "");
    EXPECT_EQ(out.base_url, server.base_url() + "/v1");
    EXPECT_EQ(out.protocol, SpeechProtocol::http);
    EXPECT_EQ(out.model, "auto");
    EXPECT_EQ(out.hotwords, "a，b");
    EXPECT_TRUE(out.final_pass);
    log_in_as("tok");
    // The login is looked up on each call, so the same settings give the new token without being
    // changed.
    EXPECT_EQ(resolve_stt_endpoint(account, stt, SpeechProvider::builtin).api_key, "tok");
}

class LlmEndpoints : public AccountFixture {};

TEST_F(LlmEndpoints, CustomNeedsAddressAndModel) {
    LlmSettings llm = default_llm_settings();
    llm.provider = LlmProvider::custom;
    // Address, model and key come back with their blanks; resolving only tests that address and
    // model are not blank. The displayed name is made from the trimmed address, with the unusual
    // port 8443.
    llm.base_url = " https://llm.example:8443/v1 ";
    llm.model = " m ";
    llm.api_key = " k ";
    llm.extra_body = R"({"top_p":1})";
    llm.temperature = 0.7f;
    auto e = resolve_llm_endpoint(account, llm);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->base_url, " https://llm.example:8443/v1 ");
    EXPECT_EQ(e->model, " m ");
    EXPECT_EQ(e->api_key, " k ");
    EXPECT_EQ(e->extra_body, R"({"top_p":1})");
    EXPECT_EQ(e->name, "大模型渠道（llm.example:8443）");
    EXPECT_FALSE(e->builtin);
    EXPECT_EQ(e->temperature, 0.7f);

    // Either one being blank is enough to fail, and a lone U+3000 counts as blank.
    for (auto [base, model] : {std::pair{"", "m"}, {"https://x", " "}, {"\u3000", ""}}) {
        llm.base_url = base;
        llm.model = model;
        auto missing = resolve_llm_endpoint(account, llm);
        ASSERT_FALSE(missing.has_value());
        EXPECT_EQ(missing.error(), "还没填大模型的服务地址和模型（设置 → 大模型）");
    }
}

TEST_F(LlmEndpoints, AnyProviderTextButBuiltinIsTheCustomEndpoint) {
    log_in_as("tok");
    LlmSettings llm = default_llm_settings();
    llm.base_url = "https://llm.example/v1";
    llm.model = "m";
    // The match with "builtin" is exact, so a capital or a leading blank selects the custom
    // endpoint. The login above would let the builtin one resolve, so a wrong match would show up
    // as builtin.
    for (const char* provider : {"custom", "", "Builtin", " builtin"}) {
        llm.provider = LlmProviderChoice::read(provider);
        auto e = resolve_llm_endpoint(account, llm);
        ASSERT_TRUE(e.has_value()) << provider;
        EXPECT_FALSE(e->builtin) << provider;
        EXPECT_EQ(e->base_url, "https://llm.example/v1") << provider;
    }
    llm.provider = LlmProviderChoice::read("builtin");
    EXPECT_TRUE(resolve_llm_endpoint(account, llm)->builtin);
}

TEST_F(LlmEndpoints, BuiltinNeedsALoginAndAnOpenService) {
    LlmSettings llm = default_llm_settings();
    // Belongs to the user's own service; the resolved builtin endpoint must come back with an
    // empty extra_body.
    llm.extra_body = R"({"x":1})";
    struct Case {
        bool logged_in;
        Availability llm_service;
        const char* error;  // nullptr: resolves
    } cases[] = {
        {false, Availability::unreported,
         "还没登录 Vornask 账号：到 设置 → 账号 登录后就能免费使用内置的润色和改写"},
        {true, Availability::unreported, nullptr},
        {true, Availability::yes, nullptr},
        {true, Availability::no,
         "Vornask 服务端还没开通润色和改写，可以先在 设置 → 大模型 里用自己的服务"},
    };
    for (const auto& c : cases) {
        // The rows share one account, so each starts from an empty session; otherwise the login of
        // an earlier row would carry over.
        account.set_account_file(account_path(), Session{});
        if (c.logged_in) log_in_as("tk");
        // Only an explicit no closes the service. While the server has not reported anything, the
        // endpoint resolves.
        account.set_builtin_services(Availability::unreported, c.llm_service);
        auto e = resolve_llm_endpoint(account, llm);
        if (c.error) {
            ASSERT_FALSE(e.has_value());
            EXPECT_EQ(e.error(), c.error);
            continue;
        }
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->base_url, server.base_url() + "/v1");
        EXPECT_EQ(e->api_key, "tk");
        EXPECT_EQ(e->model, "auto");
        EXPECT_EQ(e->extra_body, "");
        EXPECT_EQ(e->name, "内置渠道");
        EXPECT_TRUE(e->builtin);
    }
}

TEST(MergeExtraBody, AddsEverythingButMessagesAndStream) {
    // The extra messages and stream must be ignored. model and temperature are overwritten where
    // they stand, and the new top_p goes to the end, which the ordered type makes visible in the
    // dump.
    nlohmann::ordered_json body = {{"model", "m"}, {"messages", {1}}, {"temperature", 0.2}, {"stream", false}};
    ASSERT_TRUE(merge_extra_body(R"({"top_p":0.9,"stream":true,"messages":[],"model":"other","temperature":1})", body));
    EXPECT_EQ(body.dump(), R"({"model":"other","messages":[1],"temperature":1,"stream":false,"top_p":0.9})");

    // Without an error_prefix the text must be accepted and add nothing. The errors are compared
    // by their beginning, since the JSON library's own wording may follow. A number too large for
    // a double fails as invalid JSON, even deep in a list, and at the top level this comes before
    // the complaint that the text is not an object.
    struct Case {
        const char* extra;
        std::optional<std::string> error_prefix;
    } cases[] = {
        {" \n ", std::nullopt},
        {"[1,2]", "额外请求参数必须是 JSON 对象"},
        {"\"text\"", "额外请求参数必须是 JSON 对象"},
        {"{top_p: 1}", "额外请求参数不是合法 JSON：parse error at line 1, column 3"},
        {"{\"a\":1", "额外请求参数不是合法 JSON："},
        {R"({"a":1e999})", "额外请求参数不是合法 JSON：number overflow parsing '1e999'"},
        {"9999e99999992993", "额外请求参数不是合法 JSON：number overflow parsing '9999e99999992993'"},
        {R"({"a":[-1e400]})", "额外请求参数不是合法 JSON：number overflow parsing '-1e400'"},
    };
    for (const auto& c : cases) {
        // The sorted JSON type is used here and the ordered one above, so the merge has to work
        // with both.
        nlohmann::json empty = nlohmann::json::object();
        auto r = merge_extra_body(c.extra, empty);
        if (!c.error_prefix) {
            EXPECT_TRUE(r.has_value()) << c.extra;
            EXPECT_EQ(empty.dump(), "{}");
        } else {
            ASSERT_FALSE(r.has_value()) << c.extra;
            EXPECT_TRUE(r.error().starts_with(*c.error_prefix)) << r.error();
        }
    }
    // A body that is not an object has no place for members. It is left as it was, and the call
    // still succeeds.
    nlohmann::ordered_json not_object = nlohmann::ordered_json::array();
    EXPECT_TRUE(merge_extra_body(R"({"a":1})", not_object));
    EXPECT_EQ(not_object.dump(), "[]");
}

TEST(MergeExtraBody, DeepNestingIsRefusedNotFollowed) {
    // Copying a value into the body recurses once per level.
    const std::size_t levels = 100000;
    // The depth is found before anything is copied, so the body below is still empty. Following
    // 100,000 levels by recursion could exhaust the stack.
    std::string deep = "{\"a\":" + std::string(levels, '[') + std::string(levels, ']') + "}";
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    auto r = merge_extra_body(deep, body);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "额外请求参数不是合法 JSON：nested deeper than 128 levels");
    EXPECT_EQ(body.dump(), "{}");

    // The object is one level and the 127 lists inside it make 128, exactly the depth that is
    // still accepted.
    std::string within = "{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}";
    EXPECT_TRUE(merge_extra_body(within, body));
}

TEST(GlossaryTerms, SplitsLinesAndAllThreeCommas) {
    // Terms are trimmed, U+3000 included, and empty ones dropped, so \r\n or a comma next to a
    // line break adds nothing. Blanks inside a term stay, as in "x y". Order and repeats are kept:
    // a, b, a gives three terms.
    struct Case {
        const char* hotwords;
        std::vector<std::string> expected;
    } cases[] = {
        {"Vornask，ChatGPT\r\nKubernetes、 gRPC, PostgreSQL",
         {"Vornask", "ChatGPT", "Kubernetes", "gRPC", "PostgreSQL"}},
        {"甲，乙\r\n丙、 , 丁", {"甲", "乙", "丙", "丁"}},
        {"", {}},
        {" ,，、\n\n ", {}},
        {"a\nb\na", {"a", "b", "a"}},
        {"\u3000术语\u3000,x y", {"术语", "x y"}},
    };
    for (const auto& c : cases) EXPECT_EQ(glossary_terms(c.hotwords), c.expected) << c.hotwords;
}

}  // namespace
}  // namespace vornask
