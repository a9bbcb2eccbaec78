// The realtime recogniser's addresses, joining and wording, without a server.
#include <gtest/gtest.h>

#include <climits>

#include "speech/live_stream.h"

namespace vornask {
namespace {

// Blanks around the address or key go in untouched, so rows such as " sk-1 " exercise the trimming
// in the code under test and not in this helper.
SttEndpoint endpoint(SpeechProvider provider, std::string base_url, std::string key) {
    SttEndpoint e;
    e.provider = provider;
    e.protocol = SpeechProtocol::stream;
    e.base_url = std::move(base_url);
    e.api_key = std::move(key);
    e.timeout_secs = 30;
    return e;
}

TEST(StreamAddress, PathAndQueryFromTheBaseAddress) {
    struct Case {
        SpeechProvider provider;
        const char* base;
        const char* key;
        const char* url;
    };
    // An existing query stays ahead of key and sr, and a fragment moves behind them. The two parts
    // are escaped differently: a blank in the base's query turns into %20, but a blank in the key
    // turns into +, as in "a b&c" giving "a+b%26c". The builtin row has no key in its URL because
    // that token travels in a header.
    const Case cases[] = {
        {SpeechProvider::custom, "https://api.example.com/v1", "sk-1",
         "wss://api.example.com/v1/audio/transcriptions/stream?key=sk-1&sr=16000"},
        {SpeechProvider::custom, " https://api.example.com/v1/ ", " sk-1 ",
         "wss://api.example.com/v1/audio/transcriptions/stream?key=sk-1&sr=16000"},
        {SpeechProvider::custom, "http://10.0.0.2:8000", "k", "ws://10.0.0.2:8000/v1/audio/transcriptions/stream?key=k&sr=16000"},
        {SpeechProvider::custom, "https://h/", "k", "wss://h/v1/audio/transcriptions/stream?key=k&sr=16000"},
        {SpeechProvider::custom, "wss://h:443/openai/v1", "k", "wss://h/openai/v1/audio/transcriptions/stream?key=k&sr=16000"},
        {SpeechProvider::custom, "ws://h/v1/audio/transcriptions/stream", "k",
         "ws://h/v1/audio/transcriptions/stream?key=k&sr=16000"},
        {SpeechProvider::custom, "ws://h/v1/audio/transcriptions/stream/check", "k",
         "ws://h/v1/audio/transcriptions/stream?key=k&sr=16000"},
        {SpeechProvider::custom, "ws://h/v1/audio/transcriptions", "k", "ws://h/v1/audio/transcriptions/stream?key=k&sr=16000"},
        {SpeechProvider::custom, "ws://h/chat/completions", "k", "ws://h/audio/transcriptions/stream?key=k&sr=16000"},
        {SpeechProvider::custom, "https://h/v1?team=a b", "k", "wss://h/v1/audio/transcriptions/stream?team=a%20b&key=k&sr=16000"},
        {SpeechProvider::custom, "https://h/v1#frag", "k", "wss://h/v1/audio/transcriptions/stream?key=k&sr=16000#frag"},
        {SpeechProvider::custom, "https://h/v1", "a b&c=d/中", "wss://h/v1/audio/transcriptions/stream?key=a+b%26c%3Dd%2F%E4%B8%AD&sr=16000"},
        {SpeechProvider::builtin, "https://vornask.example/v1", "token-1", "wss://vornask.example/v1/audio/transcriptions/stream?sr=16000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        auto url = stream_ws_url(endpoint(c.provider, c.base, c.key));
        // The assertion has to stop the test here, since the next line dereferences the result.
        ASSERT_TRUE(url.has_value()) << url.error();
        EXPECT_EQ(serialize_url(*url), c.url);
    }
}

TEST(StreamAddress, FailuresBeforeAnythingConnects) {
    struct Case {
        SpeechProvider provider;
        const char* base;
        const char* key;
        const char* message;
    };
    const Case cases[] = {
        {SpeechProvider::builtin, "https://h/v1", "  ", "还没登录 Vornask 账号：到 设置 → 账号 登录后就能用内置服务"},
        {SpeechProvider::custom, "https://h/v1", "", "实时识别必须填写 API Key"},
        {SpeechProvider::groq, "https://h/v1", "\u3000", "实时识别必须填写 API Key"},
        {SpeechProvider::custom, " \t", "k", "没有填写服务地址"},
        {SpeechProvider::custom, " api.example.com/v1 ", "k", "服务地址格式不对：api.example.com/v1"},
        {SpeechProvider::custom, "https://", "k", "服务地址格式不对：https://"},
        {SpeechProvider::custom, "ftp://files.example/v1", "k", "不支持的地址协议：ftp"},
        {SpeechProvider::custom, "localhost:8080/v1", "k", "不支持的地址协议：localhost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        auto url = stream_ws_url(endpoint(c.provider, c.base, c.key));
        ASSERT_FALSE(url.has_value());
        EXPECT_EQ(url.error(), c.message);
        // The request builder must pass on the same error text as the address step, so a caller
        // that skips stream_ws_url still gets the precise reason.
        auto request = build_ws_request(endpoint(c.provider, c.base, c.key));
        ASSERT_FALSE(request.has_value());
        EXPECT_EQ(request.error(), c.message);
    }
}

TEST(StreamRequest, BearerOnlyForTheBuiltinProvider) {
    auto custom = build_ws_request(endpoint(SpeechProvider::custom, "https://h:8443/v1", "sk-secret"));
    ASSERT_TRUE(custom.has_value());
    // The target holds path and query without scheme or host; the host goes into the Host header
    // checked below.
    EXPECT_EQ(custom->target, "/v1/audio/transcriptions/stream?key=sk-secret&sr=16000");
    for (const auto& [name, value] : custom->headers) EXPECT_NE(name, "Authorization");
    // Host must be the first header, and it keeps a port that is not the scheme's default.
    EXPECT_EQ(custom->headers.front(), (std::pair<std::string, std::string>{"Host", "h:8443"}));

    auto builtin = build_ws_request(endpoint(SpeechProvider::builtin, "https://h/v1", " tok.en "));
    ASSERT_TRUE(builtin.has_value());
    EXPECT_EQ(builtin->target, "/v1/audio/transcriptions/stream?sr=16000");
    // Position matters here too: Authorization is expected last, with the blanks around " tok.en "
    // gone.
    EXPECT_EQ(builtin->headers.back(), (std::pair<std::string, std::string>{"Authorization", "Bearer tok.en"}));
    // The total is pinned, so adding or dropping a handshake header means changing this number.
    EXPECT_EQ(builtin->headers.size(), 6u);

    // A stored token that would smuggle a header line in is refused.
    auto injected = build_ws_request(endpoint(SpeechProvider::builtin, "https://h/v1", "tok\r\nX-Evil: 1"));
    // The line break sits inside the token, where trimming the ends cannot remove it, so the inner
    // characters have to be checked as well.
    ASSERT_FALSE(injected.has_value());
    EXPECT_EQ(injected.error(), "登录信息格式不对，请重新登录");

    // Every request has a key of its own.
    auto again = build_ws_request(endpoint(SpeechProvider::custom, "https://h:8443/v1", "sk-secret"));
    // Both requests come from equal endpoints, so the keys can differ only if a new one is
    // generated per call.
    EXPECT_NE(custom->key, again->key);
}

TEST(FinalWait, ClampedBetweenFiveAndSixtySeconds) {
    // The UINT64_MAX row guards the order of clamping and conversion: turned into a signed 64-bit
    // number first, it would be -1 and clamp to 5 instead of 60.
    const std::pair<std::uint64_t, long> cases[] = {
        {0, 5}, {4, 5}, {5, 5}, {30, 30}, {60, 60}, {61, 60}, {600, 60}, {UINT64_MAX, 60}};
    for (auto [secs, expected] : cases) EXPECT_EQ(live_final_wait(secs), std::chrono::seconds(expected)) << secs;
}

// A blank is added when the left side ends in ASCII and the right side starts with an ASCII letter
// or digit. "Done." and "Next" get one; "你好" and "world" do not, nor do "a," and "中文".
TEST(JoinSegments, BlankOnlyBetweenAsciiAndALetterOrDigit) {
    using Finals = std::map<std::int64_t, std::string>;
    struct Case {
        // Keyed by segment number, so text is joined in ascending key order whatever the order of
        // insertion: 2, -1, 1 reads "minus one two".
        Finals finals;
        std::string partial;
        std::string joined;             // finals only
        std::string with_partial;
    };
    // Segments are trimmed first and blank ones skipped, so "a", "   ", "b" gives a single blank
    // between a and b. The partial is appended last under the same rules, and one made of blanks
    // adds nothing.
    const Case cases[] = {
        {{}, "", "", ""},
        {{}, " 你好 ", "", "你好"},
        {{{0, "你好"}, {1, "世界"}}, "", "你好世界", "你好世界"},
        {{{0, "hello"}, {1, "world"}}, "", "hello world", "hello world"},
        {{{0, "你好"}, {1, "world"}}, "", "你好world", "你好world"},
        {{{0, "Done."}, {1, "Next"}}, "", "Done. Next", "Done. Next"},
        {{{0, "12"}, {1, "34"}}, "", "12 34", "12 34"},
        {{{0, "a,"}, {1, "中文"}}, "", "a,中文", "a,中文"},
        {{{0, "end"}, {1, "，好"}}, "", "end，好", "end，好"},
        {{{0, "a"}, {1, "   "}, {2, "b"}}, "", "a b", "a b"},
        {{{0, " a\t"}, {1, "\u3000"}}, " b ", "a", "a b"},
        {{{2, "two"}, {-1, "minus"}, {1, "one"}}, "", "minus one two", "minus one two"},
        {{{0, "你好"}}, "wor", "你好", "你好wor"},
        {{{0, "x"}}, "   ", "x", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.with_partial);
        // The finals-only result must stay free of the partial: with no finals and " 你好 " pending
        // it is empty, while the second call gives "你好".
        EXPECT_EQ(join_segments(c.finals), c.joined);
        EXPECT_EQ(join_segments_with_partial(c.finals, c.partial), c.with_partial);
    }
}

TEST(ServerErrorText, FirstMessageFoundElseTheWholeFrame) {
    // A string in the top-level message wins, even an empty one. A message of another type is
    // passed over, so 5 yields to the nested "inner"; error may be an object with a message or a
    // plain string.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"type":"error","message":"配额用完了"})", "配额用完了"},
        {R"({"type":"error","message":""})", ""},
        {R"({"type":"error","error":{"message":"bad audio","code":3}})", "bad audio"},
        {R"({"type":"error","error":"rate limited"})", "rate limited"},
        {R"({"type":"error","message":5,"error":{"message":"inner"}})", "inner"},
        {R"({"type":"error","error":{"message":7}})", R"({"error":{"message":7},"type":"error"})"},
        {R"({"type":"error","zeta":1,"alpha":[true,null],"code":"E1"})",
         R"({"alpha":[true,null],"code":"E1","type":"error","zeta":1})"},
        {R"({"type":"error"})", R"({"type":"error"})"},
    };
    for (auto [frame, text] : cases) {
        SCOPED_TRACE(frame);
        // ordered_json keeps the order in which keys arrived, yet the fallback expects them sorted
        // (alpha before zeta), so the sorting has to happen inside server_error_text.
        EXPECT_EQ(server_error_text(nlohmann::ordered_json::parse(frame)), text);
    }
}

TEST(CloseFrameText, CodeAndReasonOrNothing) {
    EXPECT_EQ(close_frame_text(WsMessage{WsMessage::Kind::close, "quota exceeded", 4000}), "4000 quota exceeded");
    // An empty reason still leaves the separating blank after the code.
    EXPECT_EQ(close_frame_text(WsMessage{WsMessage::Kind::close, "", 1000}), "1000 ");
    EXPECT_EQ(close_frame_text(WsMessage{WsMessage::Kind::close, "", std::nullopt}), "");
}

// The default description is a marker: outside the protocol kind, the expected texts lack "own
// words", which proves that the fixed sentence replaced it.
WsFault fault(WsFault::Kind kind, int os_error = 0, std::string description = "own words") {
    WsFault f;
    f.kind = kind;
    f.os_error = os_error;
    f.description = std::move(description);
    return f;
}

WsFault rejected(int status, std::string body) {
    WsFault f = fault(WsFault::Kind::http_status);
    f.status = status;
    f.body = std::move(body);
    return f;
}

TEST(WsErrorMessage, OneSentencePerKindOfFault) {
    // For io faults the errno picks the sentence, with reset and aborted sharing one. A protocol
    // fault is shown in its own description.
    const std::pair<WsFault, const char*> cases[] = {
        {fault(WsFault::Kind::closed), "连接已经关闭"},
        {fault(WsFault::Kind::io, ECONNREFUSED), "连接被拒绝，服务可能没启动或端口不对"},
        {fault(WsFault::Kind::io, ECONNRESET), "连接被断开，稍后再试"},
        {fault(WsFault::Kind::io, ECONNABORTED), "连接被断开，稍后再试"},
        {fault(WsFault::Kind::io, ETIMEDOUT), "连接超时，检查一下网络"},
        {fault(WsFault::Kind::io, ENETUNREACH), "网络不通，检查一下网络或代理设置"},
        {fault(WsFault::Kind::dns), "找不到这个地址（域名解析失败），检查地址或网络"},
        {fault(WsFault::Kind::tls), "安全连接失败（证书或 TLS 有问题）"},
        {fault(WsFault::Kind::address), "地址格式不对"},
        {fault(WsFault::Kind::protocol, 0, "未知的帧类型 0x03"), "未知的帧类型 0x03"},
    };
    for (const auto& [f, text] : cases) EXPECT_EQ(ws_error_message(f), text);
}

TEST(HandshakeErrorMessage, StatusesAndFaults) {
    const std::string name = "自定义渠道（h:9000）";
    const std::string long_body(300, 'x');
    struct Case {
        WsFault fault;
        std::optional<std::string> bearer;
        // Chooses the wording for faults without an HTTP status: failed to connect when true,
        // broken off midway when false.
        bool connecting;
        std::string message;
    };
    // Without a bearer, 401 has a fixed sentence that ignores the body; other statuses show code,
    // reason phrase and trimmed body, with 300 x's cut to 200 plus "…" and the invalid byte 0xFF
    // replaced by U+FFFD. With a bearer, 401 asks for a new login, and 503 shows the body's error
    // message if there is one, else a general sentence. Faults without a status append the
    // ws_error_message text, bearer or not.
    const Case cases[] = {
        {rejected(401, R"({"error":{"message":"nope"}})"), std::nullopt, true, "Key 无效或没有语音权限（401）"},
        {rejected(403, R"( {"error":"forbidden"} )"), std::nullopt, true,
         R"(实时识别握手失败 403 Forbidden：{"error":"forbidden"})"},
        {rejected(500, long_body), std::nullopt, true,
         "实时识别握手失败 500 Internal Server Error：" + std::string(200, 'x') + "…"},
        {rejected(599, "\xFF" "oops"), std::nullopt, true, "实时识别握手失败 599 <unknown status code>：\uFFFDoops"},
        {rejected(200, ""), std::nullopt, true, "实时识别握手失败 200 OK："},
        {rejected(401, ""), std::string("tok"), true, "Vornask 登录已失效，请到 设置 → 账号 重新登录"},
        {rejected(503, R"({"error":{"message":"维护中"}})"), std::string("tok"), true, "维护中"},
        {rejected(503, "<html>"), std::string("tok"), true, "Vornask 服务端暂时不可用（503），稍后再试"},
        {fault(WsFault::Kind::io, ECONNREFUSED), std::nullopt, true, "连接" + name + "失败：连接被拒绝，服务可能没启动或端口不对"},
        {fault(WsFault::Kind::tls), std::string("tok"), true, "连接" + name + "失败：安全连接失败（证书或 TLS 有问题）"},
        {fault(WsFault::Kind::io, ECONNRESET), std::nullopt, false, name + "的实时识别中断了：连接被断开，稍后再试"},
        {fault(WsFault::Kind::protocol, 0, "帧长度无效"), std::nullopt, false, name + "的实时识别中断了：帧长度无效"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(handshake_error_message(c.fault, c.bearer, name, c.connecting), c.message);
    }
}

}  // namespace
}  // namespace vornask
