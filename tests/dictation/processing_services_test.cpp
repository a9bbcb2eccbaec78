// Runs against misbehaving services through the program's own clients:
// replies that never come, are not what was asked for, or stop half way.
#include <gtest/gtest.h>

#include "dictation/app_state.h"
#include "dictation/dictation.h"
#include "fakes/fake_http_server.h"
#include "fakes/ws_server.h"
#include "llm/polish.h"
#include "processing_desk.h"
#include "speech/batch.h"

namespace vornask {
namespace {

using namespace std::chrono_literals;
using fakes::FakeHttpServer;
using fakes::FakeReply;

struct ServiceDesk : ProcessingDesk {
    explicit ServiceDesk(const std::string& base_url) {
        settings.stt.provider = "custom";
        settings.stt.channels["custom"] = Channel{base_url + "/v1", "sk-test", "whisper", "stream"};
        settings.stt.timeout_secs = 5;
        settings.llm.base_url = base_url + "/v1";
        settings.llm.timeout_secs = 5;
        services.upload = [](const SttEndpoint& endpoint, std::span<const std::int16_t> samples) {
            return transcribe_upload(endpoint, samples);
        };
        services.chat = [](const LlmSettings& llm, std::string_view system, std::string_view user) {
            return chat_completion(llm, system, user);
        };
        services.finish_live = [](LiveStream live, const std::function<bool()>& cancelled) {
            return finish_live_stream(std::move(live), cancelled);
        };
    }
};

const char* kUploadPath = "/v1/audio/transcriptions";
const char* kChatPath = "/v1/chat/completions";

TEST(BadRecognitionService, EveryFailureEndsInAnErrorRowAndTheSameMessageOnTheHud) {
    struct Case {
        const char* name;
        FakeReply reply;
        std::string error_start;
    };
    const Case cases[] = {
        {"garbage", FakeReply::text(200, "<html>维护中</html>", "text/html"), "识别服务返回的是一个网页"},
        {"unknown shape", FakeReply::json(200, R"({"result":[1,2]})"), "识别服务返回了认不出的结果"},
        {"closed without a word", FakeReply::closed(), ""},
        {"cut short", FakeReply::truncated(200, R"({"text":"你好世界"})", 5), ""},
        {"no answer at all", FakeReply::never(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer server;
        server.route("POST", kUploadPath, c.reply);
        ServiceDesk desk(server.base_url());
        desk.settings.stt.channels["custom"].protocol = "http";
        desk.run();
        ASSERT_EQ(desk.rows.size(), 1u);
        const HistoryEntry& row = desk.rows[0];
        EXPECT_EQ(row.status, "error");
        EXPECT_TRUE(row.error.starts_with(c.error_start)) << row.error;
        EXPECT_FALSE(row.error.empty());
        EXPECT_EQ(desk.hud_states().back(), (HudState{"error", "dictation", "", row.error, "", ""}));
        EXPECT_EQ(desk.platform.received, "");
    }
}

TEST(BadLanguageModel, EveryFailureInsertsTheTranscriptAndKeepsTheError) {
    struct Case {
        const char* name;
        FakeReply reply;
        std::string error_start;
    };
    const Case cases[] = {
        {"garbage", FakeReply::text(200, "not json"), "模型返回的不是 JSON："},
        {"no content", FakeReply::json(200, R"({"choices":[]})"), "模型返回里没有 content："},
        {"closed without a word", FakeReply::closed(), ""},
        {"no answer at all", FakeReply::never(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer server;
        server.route("POST", kUploadPath, FakeReply::json(200, R"({"text":"你好世界"})"));
        server.route("POST", kChatPath, c.reply);
        ServiceDesk desk(server.base_url());
        desk.settings.stt.channels["custom"].protocol = "http";
        desk.run();
        ASSERT_EQ(desk.rows.size(), 1u);
        EXPECT_EQ(desk.rows[0].status, "fallback");
        EXPECT_TRUE(desk.rows[0].error.starts_with(c.error_start)) << desk.rows[0].error;
        EXPECT_FALSE(desk.rows[0].error.empty());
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
    const std::string upload_base = uploads.base_url() + "/v1";
    desk.services.upload = [upload_base](const SttEndpoint& endpoint,
                                         std::span<const std::int16_t> samples) {
        SttEndpoint to_uploads = endpoint;
        to_uploads.base_url = upload_base;
        return transcribe_upload(to_uploads, samples);
    };
    auto endpoint = resolve_stt_endpoint(desk.settings.stt, "custom");
    auto stream = start_live_stream(endpoint, {});
    ASSERT_TRUE(stream);
    RecordedAudio audio = speech();
    push_audio_chunk(*stream, audio.samples);
    desk.run(std::move(audio), true, 0, std::move(*stream));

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

}  // namespace
}  // namespace vornask

namespace vornask {
namespace {

TEST(RealProcessingServices, ReachTheProgramsSettingsHistoryAndDesktop) {
    LogCapture log;
    FakeClock clock;
    FakeInsertionPlatform platform{clock};
    FakeHudPlatform hud_platform;
    FakeCuePlayer cues;
    FakeWindowList windows;
    RecordingEventSink events;
    Dictation dictation{{platform, hud_platform, cues, windows}, events, clock, clock};
    auto [tx, rx] = make_channel<ControllerEvent>();
    Settings settings = default_settings();
    settings.general.history_limit = 1;
    AppState state(tx, "/tmp/settings.json", "/tmp", settings, open_memory_history_db());

    ProcessingServices services =
        real_processing_services(state, dictation, events, [] { return WindowId{0x4400001}; });
    EXPECT_EQ(services.settings(), settings);
    EXPECT_EQ(services.review_window(), WindowId{0x4400001});
    EXPECT_EQ(&services.insertion, &dictation.insertion());
    EXPECT_GT(services.wall_ms(), 1'600'000'000'000);

    HistoryEntry entry{0, 1, "dictation", "gedit", "甲", "甲。", "", 1000, 10, 20, "ok", ""};
    services.record_history(entry, 1);
    entry.final_text = "乙。";
    services.record_history(entry, 1);
    auto rows = query_history(state.history_db, "", std::nullopt, 10);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->at(0).final_text, "乙。");
    EXPECT_EQ(events.names(), (std::vector<std::string>{"history-updated", "history-updated"}));
}

}  // namespace
}  // namespace vornask
