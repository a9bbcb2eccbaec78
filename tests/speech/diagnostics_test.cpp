/*
 * Checks the connection test that a user can run on a speech channel. For the http protocol,
 * run_stt_diagnostics uploads a second of silence to the fake server. For the stream protocol it
 * first asks the service's check address and then calls the probe it was handed, which these tests
 * replace so that no WebSocket is needed. The tests look at the steps reported, the error text,
 * the requests the server saw and how often the probe ran. The last test covers the check address
 * alone.
 */
#include <gtest/gtest.h>

#include "account/account_fixture.h"
#include "speech/diagnostics.h"

namespace vornask {
namespace {

using fakes::FakeReply;
using testing_account::AccountFixture;

class Diagnostics : public AccountFixture {
protected:
    // An empty base stands for the fake server. The protocol passes through the same reading as
    // text from the settings, and the model stays empty.
    SpeechSettings custom(const std::string& protocol, std::string base = "") {
        SpeechSettings stt = default_speech_settings();
        stt.channels["custom"] = Channel{base.empty() ? server.base_url() + "/v1" : base, "sk-secret", "", SpeechProtocolChoice::read(protocol)};
        return stt;
    }
    // A realtime step that reports success and records that it ran.
    StreamProbe probe_ok(int* calls) {
        // The probe keeps the pointer, so the counter has to outlive every call. The made-up
        // address lets a test see that the reported endpoint comes from the probe and not from the
        // settings.
        return [calls](const SttEndpoint&) -> Result<StreamProbeResult> {
            ++*calls;
            return StreamProbeResult{"", "ws://shown/v1/audio/transcriptions/stream"};
        };
    }
};

TEST_F(Diagnostics, BatchUploadsOneSecondOfSilence) {
    server.route("POST", "/v1/audio/transcriptions", FakeReply::json(200, R"({"text":""})"));
    SpeechSettings stt = custom("http");
    int calls = 0;
    auto result = run_stt_diagnostics(account, SpeechProvider::custom, stt, probe_ok(&calls));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->protocol, SpeechProtocol::http);
    EXPECT_EQ(result->endpoint, server.base_url() + "/v1/audio/transcriptions");
    ASSERT_EQ(result->steps.size(), 1u);
    EXPECT_EQ(result->steps[0].label, "上传 1 秒静音并识别");
    // With no model set, the detail says that the server decides.
    EXPECT_EQ(result->steps[0].detail, "模型由服务端决定");
    EXPECT_EQ(result->text, "");
    EXPECT_EQ(calls, 0);
    // 44 header bytes and 16,000 zero samples inside the form.
    EXPECT_NE(server.requests().at(0).body.find(std::string(32'000, '\0')), std::string::npos);

    // The detail below shows the name without its blanks.
    stt.channels["custom"].model = " whisper ";
    auto named = run_stt_diagnostics(account, SpeechProvider::custom, stt, probe_ok(&calls));
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->steps[0].detail, "模型 whisper");

    auto json = stt_test_result_json(*named);
    // Pins the order of the first members, which the receiver sees as written. The 40 characters
    // end inside the host, before the port.
    EXPECT_EQ(json.dump().substr(0, 40), R"({"protocol":"http","endpoint":"http://12)");
    EXPECT_TRUE(json["steps"][0]["ms"].is_number_unsigned());
    // Sorted keys would put detail first, so label in front shows that insertion order is kept.
    EXPECT_EQ(json["steps"][0].begin().key(), "label");
}

TEST_F(Diagnostics, BuiltinWithoutLoginFailsBeforeAnyRequest) {
    int calls = 0;
    // With nobody logged in there is no token to send, so the run ends before the upload, the
    // check and the probe.
    auto result = run_stt_diagnostics(account, SpeechProvider::builtin, default_speech_settings(), probe_ok(&calls));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "还没登录 Vornask 账号：到 设置 → 账号 登录后就能用内置服务");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(calls, 0);
}

TEST_F(Diagnostics, TheServiceCheckDecidesWhetherToStream) {
    std::string long_body(250, 'z');
    // The check stops the run only on a clear refusal. The flags count only as real booleans, so
    // "yes" and 1 are ignored, and a body that is plain text, an array or cut short still passes
    // as online. An ok of false outweighs a websocket of true. A 404 is taken to mean that the
    // service has no streaming, and the body quoted for a 500 is cut at 200 bytes.
    struct Case {
        FakeReply reply;
        bool streams;
        std::string outcome;  // the check's detail, or the message
    } cases[] = {
        {FakeReply::json(200, R"({"ok":true,"websocket":true})"), true, "服务在线 · 支持实时流式"},
        {FakeReply::json(200, R"({"ok":true})"), true, "服务在线"},
        {FakeReply::json(200, R"({"ok":"yes","websocket":1})"), true, "服务在线"},
        {FakeReply::text(200, "alive"), true, "服务在线"},
        {FakeReply::json(200, "[false]"), true, "服务在线"},
        {FakeReply::truncated(200, R"({"ok":false})", 3), true, "服务在线"},
        {FakeReply::json(200, R"({"ok":false,"websocket":true})"), false,
         R"(诊断接口报告服务不可用：{"ok":false,"websocket":true})"},
        {FakeReply::json(200, R"({"websocket":false})"), false, "服务端没有开启实时流式，可以改用同步转写"},
        {FakeReply::text(404, "nope"), false, "服务不支持实时流式（诊断接口 404），可以改用同步转写"},
        {FakeReply::text(403, ""), false, "Key 没有语音权限（403）"},
        {FakeReply::text(401, ""), false, "Key 无效（401）"},
        {FakeReply::text(500, long_body), false,
         "诊断接口返回 500 Internal Server Error：" + std::string(200, 'z') + "…"},
        {FakeReply::reset(), false, ""},  // below
    };
    // Index 12 is the reset row, the last one; a row added before it must move this number. The
    // channel name holds the server's address, so it is filled in here.
    cases[12].outcome = "连接" + stt_channel_name(SpeechProvider::custom, server.base_url() + "/v1") +
                        "失败：连接被断开，稍后再试";
    for (auto& c : cases) {
        server.set_handler([&](const fakes::FakeRequest&) { return c.reply; });
        int calls = 0;
        auto result = run_stt_diagnostics(account, SpeechProvider::custom, custom("stream"), probe_ok(&calls));
        // Comes before the result is examined, so that a refused check is also shown not to have
        // started the stream.
        EXPECT_EQ(calls, c.streams ? 1 : 0) << c.outcome;
        if (!c.streams) {
            ASSERT_FALSE(result.has_value()) << c.outcome;
            EXPECT_EQ(result.error(), c.outcome);
            continue;
        }
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(result->protocol, SpeechProtocol::stream);
        EXPECT_EQ(result->endpoint, "ws://shown/v1/audio/transcriptions/stream");
        ASSERT_EQ(result->steps.size(), 2u);
        EXPECT_EQ(result->steps[0].label, "检查服务");
        EXPECT_EQ(result->steps[0].detail, c.outcome);
        EXPECT_EQ(result->steps[1].label, "实时连接并定稿");
        EXPECT_EQ(result->steps[1].detail, "推送 0.8 秒静音，收到结束信号");
    }
    // The list covers the whole loop; the first entry is the check made for the first row.
    auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/v1/audio/transcriptions/stream/check");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-secret");
}

TEST_F(Diagnostics, AFailedStreamStepLosesTheSteps) {
    // An empty object has neither flag, so the check passes and the run goes on to the probe.
    server.route("GET", "/v1/audio/transcriptions/stream/check", FakeReply::json(200, "{}"));
    auto result = run_stt_diagnostics(account, SpeechProvider::custom, custom("stream"), [](const SttEndpoint&) -> Result<StreamProbeResult> {
        return fail("等待识别结果超时");
    });
    // The result holds either steps or an error, so the check that succeeded is no longer
    // reported; the probe's message arrives unchanged.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "等待识别结果超时");
}

TEST_F(Diagnostics, TheBuiltinCheckUsesTheAccountWording) {
    log_in_as("tok");
    SpeechSettings stt = default_speech_settings();  // builtin streams by default
    server.route("GET", "/v1/audio/transcriptions/stream/check", FakeReply::json(401, "{}"));
    int calls = 0;
    auto result = run_stt_diagnostics(account, SpeechProvider::builtin, stt, probe_ok(&calls));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Vornask 登录已失效，请到 设置 → 账号 重新登录");
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer tok");
    // The refused token belongs to the current login, so the check also logs the account out, as
    // an upload does.
    EXPECT_FALSE(account.current_token().has_value());
}

TEST(StreamCheckUrl, MapsSchemesAndDropsTheQuery) {
    struct Case {
        SpeechProvider provider;
        const char* base;
        const char* key;
        bool ok;
        const char* expected;
    } cases[] = {
        {SpeechProvider::custom, "ws://h:8080/v1?x=1", "k", true, "http://h:8080/v1/audio/transcriptions/stream/check"},
        {SpeechProvider::custom, "wss://h/v1/", "k", true, "https://h/v1/audio/transcriptions/stream/check"},
        {SpeechProvider::custom, "https://h:443", "k", true, "https://h/v1/audio/transcriptions/stream/check"},
        {SpeechProvider::custom, "WSS://h:443/base/audio/transcriptions/stream", "k", true,
         "https://h/base/audio/transcriptions/stream/check"},
        {SpeechProvider::custom, "ws://h:80/v1", "k", true, "http://h/v1/audio/transcriptions/stream/check"},
        {SpeechProvider::custom, "ftp://h:21/v1", "k", true, "http://h/v1/audio/transcriptions/stream/check"},
        {SpeechProvider::custom, "ftp://h:80/v1", "k", true, "http://h/v1/audio/transcriptions/stream/check"},
        {SpeechProvider::custom, "foo://h/v1", "k", false, "无法转换为 HTTP 地址"},
        {SpeechProvider::custom, "mailto:a@h", "k", false, "无法转换为 HTTP 地址"},
        {SpeechProvider::custom, "https://h", " ", false, "实时识别必须填写 API Key"},
        {SpeechProvider::builtin, "https://h", "", false, "还没登录 Vornask 账号：到 设置 → 账号 登录后就能用内置服务"},
        {SpeechProvider::custom, "  ", "k", false, "没有填写服务地址"},
        {SpeechProvider::custom, " http://[::1 ", "k", false, "服务地址格式不对：http://[::1"},
    };
    for (const auto& c : cases) {
        SttEndpoint e;
        e.provider = c.provider;
        e.base_url = c.base;
        e.api_key = c.key;
        auto url = stream_check_url(e);
        ASSERT_EQ(url.has_value(), c.ok) << c.base;
        EXPECT_EQ(c.ok ? *url : url.error(), c.expected);
    }
}

}  // namespace
}  // namespace vornask
