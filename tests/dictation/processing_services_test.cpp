// Runs against misbehaving services through the program's own clients:
// replies that never come, are not what was asked for, or stop half way.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "account/account.h"
#include "core/background_jobs.h"
#include "dictation/account_services.h"
#include "history/history_db.h"
#include "fakes/fake_http_server.h"
#include "fakes/ws_server.h"
#include "llm/polish.h"
#include "processing_desk.h"
#include "speech/batch.h"
#include "support/wait_until.h"

namespace vornask {
namespace {

using namespace std::chrono_literals;
using fakes::FakeHttpServer;
using fakes::FakeReply;

struct ServiceDesk : ProcessingDesk {
    HttpClient http;
    Account account{http};

    explicit ServiceDesk(const std::string& base_url) {
        settings.stt.provider = SpeechProvider::custom;
        settings.stt.channels["custom"] = Channel{base_url + "/v1", "sk-test", "whisper", SpeechProtocol::stream};
        settings.stt.timeout_secs = 5;
        settings.llm.base_url = base_url + "/v1";
        settings.llm.timeout_secs = 5;
    }

    // The program's own clients, where the other desks script the answers.
    Result<std::string> upload(const SttEndpoint& endpoint, std::span<const std::int16_t> samples,
                               const std::atomic<bool>& cancel) override {
        if (!upload_base) return real.upload(endpoint, samples, cancel);
        SttEndpoint elsewhere = endpoint;
        elsewhere.base_url = *upload_base;
        return real.upload(elsewhere, samples, cancel);
    }
    LiveFinisher live_finisher() override { return real.live_finisher(); }
    Result<std::string> chat(const LlmSettings& llm, std::string_view system, std::string_view user,
                             const std::atomic<bool>& cancel) override {
        return real.chat(llm, system, user, cancel);
    }

    AccountServices real{account};
    // Where uploads go instead of the channel's address, when set.
    std::optional<std::string> upload_base;
};

const char* kUploadPath = "/v1/audio/transcriptions";
const char* kChatPath = "/v1/chat/completions";

// The channel's name as the messages give it: "<label>（127.0.0.1:<port>）".
std::string channel_name(const char* label, const FakeHttpServer& server) {
    return std::string(label) + "（127.0.0.1:" + std::to_string(server.port()) + "）";
}

TEST(BadRecognitionService, EveryFailureEndsInAnErrorRowAndTheSameMessageOnTheHud) {
    struct Case {
        const char* name;
        FakeReply reply;
        std::string error;  // "{name}" stands for the channel's name
    };
    const Case cases[] = {
        {"garbage", FakeReply::text(200, "<html>维护中</html>", "text/html"),
         "识别服务返回的是一个网页，服务地址可能填错了"},
        {"unknown shape", FakeReply::json(200, R"({"result":[1,2]})"),
         R"(识别服务返回了认不出的结果：{"result":[1,2]})"},
        {"closed without a word", FakeReply::closed(), "连接{name}失败：网络不通，检查一下网络或代理设置"},
        {"cut short", FakeReply::truncated(200, R"({"text":"你好世界"})", 5),
         "读取识别结果失败：连接在响应结束前断开了"},
        {"no answer at all", FakeReply::never(), "连接{name}失败：等待响应超时，稍后再试"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer server;
        server.route("POST", kUploadPath, c.reply);
        ServiceDesk desk(server.base_url());
        desk.settings.stt.channels["custom"].protocol = SpeechProtocol::http;
        desk.run();
        ASSERT_EQ(desk.rows.size(), 1u);
        const HistoryEntry& row = desk.rows[0];
        std::string expected = c.error;
        if (auto at = expected.find("{name}"); at != std::string::npos)
            expected.replace(at, 6, channel_name("自定义渠道", server));
        EXPECT_EQ(row.status, "error");
        EXPECT_EQ(row.error, expected);
        EXPECT_EQ(desk.hud_states().back(), (HudShown{"error", "dictation", "", row.error, "", ""}));
        EXPECT_EQ(desk.platform.received, "");
    }
}

TEST(BadLanguageModel, EveryFailureInsertsTheTranscriptAndKeepsTheError) {
    struct Case {
        const char* name;
        FakeReply reply;
        std::string error;  // "{name}" stands for the channel's name
    };
    const Case cases[] = {
        {"garbage", FakeReply::text(200, "not json"), "模型返回的不是 JSON：not json"},
        {"no content", FakeReply::json(200, R"({"choices":[]})"), R"(模型返回里没有 content：{"choices":[]})"},
        {"closed without a word", FakeReply::closed(), "连接{name}失败：网络不通，检查一下网络或代理设置"},
        {"no answer at all", FakeReply::never(), "连接{name}失败：等待响应超时，稍后再试"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer server;
        server.route("POST", kUploadPath, FakeReply::json(200, R"({"text":"你好世界"})"));
        server.route("POST", kChatPath, c.reply);
        ServiceDesk desk(server.base_url());
        desk.settings.stt.channels["custom"].protocol = SpeechProtocol::http;
        desk.run();
        ASSERT_EQ(desk.rows.size(), 1u);
        std::string expected = c.error;
        if (auto at = expected.find("{name}"); at != std::string::npos)
            expected.replace(at, 6, channel_name("大模型渠道", server));
        EXPECT_EQ(desk.rows[0].status, "fallback");
        EXPECT_EQ(desk.rows[0].error, expected);
        EXPECT_EQ(desk.platform.received, "你好世界");
        EXPECT_EQ(desk.hud_states().back().detail, "润色失败，已输入原文");
    }
}

TEST(BadRealtimeService, AStreamThatClosesMidWayKeepsWhatItHadWhenTheUploadFailsToo) {
    fakes::FakeWsServer realtime;
    realtime.set_script({fakes::WsHandshake::accepting(),
                         {fakes::WsStep::send_text(R"({"type":"ready"})"),
                          fakes::WsStep::send_text(R"({"type":"final","text":"你好","index":0})"),
                          fakes::WsStep::await_stop_frame(), fakes::WsStep::drop_connection()}});
    FakeHttpServer uploads;
    uploads.route("POST", kUploadPath, FakeReply::json(500, R"({"error":{"message":"busy"}})"));
    ServiceDesk desk(realtime.base_url());
    desk.settings.stt.channels["custom"].base_url = realtime.base_url() + "/v1";
    desk.settings.llm.enabled = false;

    // The upload goes elsewhere than the stream: both are the channel's
    // address, so the fallback is pointed at the HTTP service by hand.
    desk.upload_base = uploads.base_url() + "/v1";
    auto endpoint = resolve_stt_endpoint(desk.account, desk.settings.stt, SpeechProvider::custom);
    auto stream = start_live_stream(desk.account, endpoint, {});
    ASSERT_TRUE(stream);
    RecordedAudio audio = speech();
    push_audio_chunk(*stream, audio.samples);
    desk.run(std::move(audio), true, RecordingMode::dictation, std::move(*stream));

    ASSERT_EQ(desk.rows.size(), 1u);
    EXPECT_EQ(desk.rows[0].status, "ok");
    EXPECT_EQ(desk.rows[0].final_text, "你好");
    EXPECT_EQ(desk.platform.received, "你好");
    auto warnings = desk.log.messages();
    ASSERT_GE(warnings.size(), 2u);
    EXPECT_TRUE(warnings[0].starts_with("[WARN] 实时识别没有正常结束，改用整段识别：")) << warnings[0];
    EXPECT_TRUE(warnings[1].starts_with("[WARN] 整段识别也失败了（")) << warnings[1];
    EXPECT_TRUE(warnings[1].ends_with("），使用实时识别已收到的部分")) << warnings[1];
}

// Esc while a service holds its answer: the request is given up at once,
// and the run ends as any cancelled run does, with nothing logged for it, no
// row and nothing shown after the cancel. No answer comes within the test: a
// run that waited for one would not end.
TEST(HeldService, ACancelGivesTheRequestUpAndEndsTheRunSilently) {
    using fakes::WsStep;
    // It fails once the recording has ended, with "你好" recognised: the run
    // could fall back on that text.
    const std::vector<WsStep> failing_stream = {
        WsStep::send_text(R"({"type":"ready"})"), WsStep::send_text(R"({"type":"final","text":"你好","index":0})"),
        WsStep::await_stop_frame(), WsStep::drop_connection()};
    struct Case {
        const char* name;
        RecordingMode mode;
        bool chat_held;  // else the upload is held
        // The realtime stream's steps; none: the recording is uploaded alone.
        std::optional<std::vector<WsStep>> stream;
        bool final_pass;
        std::vector<std::string> log;  // what was logged before the cancel
    };
    const Case cases[] = {
        {"the upload", RecordingMode::dictation, false, std::nullopt, false, {}},
        {"polishing", RecordingMode::dictation, true, std::nullopt, false, {}},
        {"the command's rewrite", RecordingMode::command, true, std::nullopt, false, {}},
        {"the upload after the stream failed", RecordingMode::dictation, false, failing_stream, false,
         {"[WARN] 实时识别没有正常结束，改用整段识别：连接被服务端关闭"}},
        {"the final pass's upload", RecordingMode::dictation, false, failing_stream, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer server;
        server.route("POST", kUploadPath,
                     c.chat_held ? FakeReply::json(200, R"({"text":"你好世界"})") : FakeReply::never());
        server.route("POST", kChatPath, FakeReply::never());
        fakes::FakeWsServer realtime;
        ServiceDesk desk(server.base_url());
        // Far beyond the test: only the cancel can end the wait.
        desk.settings.stt.timeout_secs = 3600;
        desk.settings.llm.timeout_secs = 3600;
        std::optional<LiveStream> live;
        RecordedAudio audio = speech();
        if (c.stream) {
            realtime.set_script({fakes::WsHandshake::accepting(), *c.stream});
            desk.settings.stt.channels["custom"].base_url = realtime.base_url() + "/v1";
            desk.settings.stt.final_pass = c.final_pass;
            desk.upload_base = server.base_url() + "/v1";
            auto endpoint = resolve_stt_endpoint(desk.account, desk.settings.stt, SpeechProvider::custom);
            auto started = start_live_stream(desk.account, endpoint, {});
            ASSERT_TRUE(started);
            push_audio_chunk(*started, audio.samples);
            live = std::move(*started);
        } else {
            desk.settings.stt.channels["custom"].protocol = SpeechProtocol::http;
        }

        std::atomic<bool> ended{false};
        std::thread run([&] {
            desk.run(std::move(audio), true, c.mode, std::move(live));
            ended = true;
        });
        EXPECT_TRUE(server.wait_for_requests(c.chat_held ? 2 : 1));
        // The stream has failed (what it recognised is there to fall back on)
        // before the cancel.
        EXPECT_TRUE(realtime.wait_until([](const std::vector<fakes::WsConnectionLog>& connections) {
            for (const auto& connection : connections)
                if (!connection.finished) return false;
            return true;
        }));
        const std::size_t shown = desk.hud_states().size();
        desk.run_cancel->store(true);
        // Only a limit against a hang; a run that outlives it is freed by
        // stopping the servers, and the test fails.
        const bool ended_at_once = wait_until([&] { return ended.load(); }, kSafety);
        if (!ended_at_once) {
            server.stop();
            realtime.stop();
        }
        run.join();
        EXPECT_TRUE(ended_at_once) << "the run waited for the held answer";
        EXPECT_TRUE(desk.rows.empty());
        EXPECT_EQ(desk.log.messages(), c.log);
        EXPECT_EQ(desk.hud_states().size(), shown);
        // The stream's own threads end too, before the desk they use goes.
        EXPECT_TRUE(program_jobs().wait_until(std::chrono::steady_clock::now() + kSafety));
    }
}

}  // namespace
}  // namespace vornask

namespace vornask {
namespace {

// The limit is the one the settings hold when the row is written: a user who
// lowers it while a dictation is still processed keeps no more than asked.
TEST(HistoryRecorder, KeepsTheLimitOfTheMomentStampsRealTimeAndTellsThePages) {
    struct Limit final : SettingsSource {
        Settings settings;
        Settings settings_copy() const override { return settings; }
    } limit;
    RecordingEventSink events;
    HistoryDb db = open_memory_history_db();
    HistoryRecorder history(db, limit, events);
    EXPECT_GT(history.unix_ms(), 1'600'000'000'000);
    auto finals = [&] {
        std::vector<std::string> texts;
        for (const auto& row : query_history(db, "", std::nullopt, 10).value_or(std::vector<HistoryEntry>{}))
            texts.push_back(row.final_text);
        return texts;
    };

    HistoryEntry entry{0, 1, "dictation", "gedit", "甲", "甲。", "", 1000, 10, 20, "ok", ""};
    limit.settings.general.history_limit = 1;
    history.record(entry);
    entry.final_text = "乙。";
    history.record(entry);
    EXPECT_EQ(finals(), (std::vector<std::string>{"乙。"}));

    limit.settings.general.history_limit = 0;
    entry.final_text = "丙。";
    history.record(entry);
    EXPECT_EQ(finals(), std::vector<std::string>{});
    EXPECT_EQ(events.names(), (std::vector<std::string>{"history-updated", "history-updated", "history-updated"}));
}

TEST(AccountServices, AnswerWithTheAccountsLogin) {
    HttpClient http;
    Account account(http);
    AccountServices services(account);
    EXPECT_EQ(services.token(), std::nullopt);
    EXPECT_EQ(services.builtin_services(), account.builtin_services());
}

}  // namespace
}  // namespace vornask
