// A run from the recording to its transcript: the checks that end it early
// and the three roads of recognition with their fallbacks.
#include <gtest/gtest.h>

#include "dictation/processing_gate.h"
#include "dictation/processing_recognition.h"
#include "processing_desk.h"
#include "support/thread_names.h"

namespace vornask {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Each case ends before recognition, so no upload is counted and no history row is written,
// whatever the HUD showed. A fresh desk per case keeps counts and logs from carrying over.
TEST(ProcessingEarlyEnd, NoAudioTooShortAndTheGateEndWithoutRecognitionOrRow) {
    struct Case {
        const char* name;
        std::optional<RecordedAudio> audio;
        // The whole list the run shows, in order. Empty means the recording state gives way to
        // nothing: a tap that is too short gets no message, no cue and no log line.
        std::vector<HudShown> hud;
        std::chrono::milliseconds shown_for;  // 0: hidden at once
        std::size_t cues;
        Lines log;
    };
    // The level follows from the tone in the "quiet" case: amplitude 40 against the 16-bit full
    // scale of 32768 is 20·log10(40/32768), about -58.3 dB, shown as -58.
    const std::string quiet_message =
        "没有检测到说话声（麦克风「USB 麦克风」，最大音量 -58 dB），换个设备或调大输入音量";
    const std::string broken_message =
        "录音时麦克风「USB 麦克风」出错了（设备已拔出），检查设备是否还连着";
    // A missing recording is an error with a cue; a recording the gate refuses is a silent warning
    // that stays longer, 4500 ms against 3000 ms. A capture error is logged on its own before the
    // gate's message, hence two lines in the last case.
    const Case cases[] = {
        {"no audio", std::nullopt, {{"error", "dictation", "", "没有录到声音", "", ""}}, 3000ms, 1, {}},
        {"349 ms", speech(349), {}, 0ms, 0, {}},
        {"quiet", RecordedAudio{tone(1000, 40), "USB 麦克风", std::nullopt},
         {{"warn", "dictation", "", quiet_message, "", ""}}, 4500ms, 0, {"[WARN] " + quiet_message}},
        {"capture error and silence", RecordedAudio{tone(1000, 0), "USB 麦克风", "设备已拔出"},
         {{"warn", "dictation", "", broken_message, "", ""}}, 4500ms, 0,
         {"[WARN] 录音过程中麦克风「USB 麦克风」出错：设备已拔出", "[WARN] " + broken_message}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessingDesk desk;
        // The run starts with the HUD still in its recording state, so hiding it is something the
        // run itself has to do.
        desk.hud.lock().show(make_hud_state(HudPhase::recording, RecordingMode::dictation, "", "松开结束 · Esc 取消"));
        // Drops the state just shown; otherwise it would stand first in hud_states() and no case's
        // list would match.
        desk.events.clear();
        desk.run(c.audio);
        EXPECT_EQ(desk.uploads, 0);
        EXPECT_TRUE(desk.rows.empty());
        EXPECT_EQ(desk.hud_states(), c.hud);
        EXPECT_EQ(desk.cues.played.size(), c.cues);
        EXPECT_EQ(desk.log.messages(), c.log);
        if (c.shown_for == 0ms)
            EXPECT_EQ(desk.hides(), 1);
        else
            EXPECT_TRUE(desk.hidden_after(c.shown_for));
    }
}

// The other side of the 349 ms case: with the desk's default settings the minimum is inclusive, so
// a recording is dropped only when it is shorter than 350 ms.
TEST(ProcessingEarlyEnd, ThreeHundredFiftyMillisecondsIsLongEnough) {
    ProcessingDesk desk;
    desk.run(speech(350));
    ASSERT_EQ(desk.rows.size(), 1u);
    EXPECT_EQ(desk.rows[0].audio_ms, 350);
}

// Guards the comparison of lengths against a signed conversion: the largest 64-bit value would
// turn into -1, and a recording of 60000 ms would then count as long enough.
TEST(ProcessingEarlyEnd, AHugeMinimumLengthDropsEveryRecording) {
    ProcessingDesk desk;
    desk.settings.general.min_record_ms = std::numeric_limits<std::uint64_t>::max();
    desk.run(speech(60'000));
    EXPECT_EQ(desk.uploads, 0);
    EXPECT_TRUE(desk.rows.empty());
}

// Calls the gate directly with made-up level reports. The recordings hold no samples, so only the
// report, the device name and the capture error can decide the message.
TEST(AudioGate, ChoosesTheMessageThatNamesTheCause) {
    struct Case {
        const char* name;
        LevelReport level;
        RecordedAudio audio;
        std::optional<std::string> message;
    };
    auto level = [](double loudest, double peak, bool silent, bool clipped) {
        LevelReport report;
        report.loudestDb = loudest;
        report.peakDb = peak;
        report.digitalSilence = silent;
        report.clipped = clipped;
        return report;
    };
    const RecordedAudio mic{{}, "麦克风 (Realtek)", std::nullopt};
    // The odd capitals are deliberate: a virtual device has to be recognised by its name whatever
    // the case of its letters.
    const RecordedAudio cable{{}, "CABLE Output (vb-AUDIO Virtual Cable)", std::nullopt};
    const RecordedAudio broken{{}, "麦克风 (Realtek)", "stream error"};
    // The loudest level decides and the peak is what gets printed: -56.0 passes, -56.1 is refused,
    // and its peak of -47.6 reads as -48 dB. Where several causes apply, the capture error wins
    // over silence and clipping, but with a usable level (-30 dB) it is no reason to refuse the
    // recording.
    const Case cases[] = {
        {"-56 dB passes", level(-56.0, -40, false, false), mic, std::nullopt},
        {"-56.1 dB is quiet, peak rounded", level(-56.1, -47.6, false, false), mic,
         "没有检测到说话声（麦克风「麦克风 (Realtek)」，最大音量 -48 dB），换个设备或调大输入音量"},
        {"clipped even when loud", level(-1, 0, false, true), mic,
         "麦克风「麦克风 (Realtek)」一直是满幅噪声（可能没接麦克风或增益太大），请换一个设备"},
        {"virtual device in any case", level(-120, -120, true, false), cable,
         "麦克风「CABLE Output (vb-AUDIO Virtual Cable)」没有声音：在 设置 → 快捷键与输入 里点“测试全部麦克风”，选有声音的那个"},
        {"silent real device", level(-120, -120, true, false), mic,
         "麦克风「麦克风 (Realtek)」收到的是完全静音：多半是声音设置里把这个麦克风静音了"},
        {"capture error first", level(-120, -120, true, true), broken,
         "录音时麦克风「麦克风 (Realtek)」出错了（stream error），检查设备是否还连着"},
        {"capture error alone is no reason", level(-30, -10, false, false), broken, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(audio_gate_message(c.level, c.audio), c.message);
    }
}

// How a run ended, as far as recognition decides it.
struct Ending {
    std::string status;  // "" when no row was written
    std::string raw_text;
    std::string final_text;
    std::string error;
    int uploads = 0;
    Lines warnings;  // WARN and ERROR lines
};

// Reduces a finished run to what the table compares. Without a row the four texts stay empty,
// which is how a case states that nothing was written.
Ending ending_of(const ProcessingDesk& desk) {
    Ending ending;
    if (!desk.rows.empty()) {
        const HistoryEntry& row = desk.rows.back();
        ending = {row.status, row.raw_text, row.final_text, row.error, 0, {}};
    }
    // Has to come after the row is copied, because that assignment replaces the whole struct and
    // sets uploads back to 0.
    ending.uploads = desk.uploads;
    // Leaves out the INFO summary of a completed run, so a case lists only the warnings and errors
    // on its road.
    for (const std::string& line : desk.log.messages())
        if (!line.starts_with("[INFO]")) ending.warnings.push_back(line);
    return ending;
}

// Compares field by field, so a failure shows which part of the ending differs.
void expect_ending(const Ending& got, const Ending& want) {
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.raw_text, want.raw_text);
    EXPECT_EQ(got.final_text, want.final_text);
    EXPECT_EQ(got.error, want.error);
    EXPECT_EQ(got.uploads, want.uploads);
    EXPECT_EQ(got.warnings, want.warnings);
}

TEST(Recognition, RoadsAndFallbacks) {
    struct Case {
        const char* name;
        bool live;
        bool final_pass;
        // What the stream answers when it is finished; empty when the case has no stream or its
        // answer must not be needed.
        std::optional<LiveOutcome> outcome;
        // The answer to any upload. Where none may happen it is "x", a text that would show up in
        // the row if it were used.
        Result<std::string> upload;
        RecordedAudio audio;
        Ending want;
    };
    const Result<std::string> upload_fails = fail("连接超时");
    // Without the final pass the stream's text comes first, and the upload is tried when the
    // stream failed or gave only spaces for audio with a voice in it. With the final pass the
    // upload comes first and the stream is the fallback. In both, a partial text beats an error:
    // "部分" with a failed upload ends "ok". If nothing is left, the row carries the upload's error,
    // not the stream's. An upload of " " counts as empty, yet " 实时的 " keeps its spaces.
    const Case cases[] = {
        {"upload only", false, false, {}, std::string("上传的"), speech(),
         {"ok", "上传的", "上传的", "", 1, {}}},
        {"upload fails", false, false, {}, upload_fails, speech(),
         {"error", "", "", "连接超时", 1, {"[ERROR] 识别失败：连接超时"}}},
        {"live text, no upload", true, false, LiveOutcome::success(" 实时的 "), std::string("x"), speech(),
         {"ok", " 实时的 ", " 实时的 ", "", 0, {}}},
        {"live spaces with voice: upload", true, false, LiveOutcome::success("  "), std::string("上传的"),
         speech(), {"ok", "上传的", "上传的", "", 1, {"[WARN] 实时识别没有返回文字，改用整段识别再试一次"}}},
        {"live spaces without voice: no row", true, false, LiveOutcome::success("  "), std::string("x"),
         steady_hum(),
         {"", "", "", "", 0,
          {"[WARN] 没有识别出文字：麦克风「USB 麦克风」好像没录到人声，到 设置 → 快捷键与输入 点“测试全部麦克风”"}}},
        {"live failed, upload wins", true, false, LiveOutcome::failure("实时识别意外结束", "部分"),
         std::string("上传的"), speech(),
         {"ok", "上传的", "上传的", "", 1, {"[WARN] 实时识别没有正常结束，改用整段识别：实时识别意外结束"}}},
        {"live failed, upload failed, partial stands", true, false,
         LiveOutcome::failure("等待识别结果超时", "部分"), upload_fails, speech(),
         {"ok", "部分", "部分", "", 1,
          {"[WARN] 实时识别没有正常结束，改用整段识别：等待识别结果超时",
           "[WARN] 整段识别也失败了（连接超时），使用实时识别已收到的部分"}}},
        {"live failed, upload empty, partial stands", true, false,
         LiveOutcome::failure("实时识别意外结束", "部分"), std::string(""), speech(),
         {"ok", "部分", "部分", "", 1,
          {"[WARN] 实时识别没有正常结束，改用整段识别：实时识别意外结束",
           "[WARN] 整段识别没有返回文字，使用实时识别已收到的部分"}}},
        {"live failed without partial, upload failed", true, false,
         live_failure("实时识别意外结束"), upload_fails, speech(),
         {"error", "", "", "连接超时", 1,
          {"[WARN] 实时识别没有正常结束，改用整段识别：实时识别意外结束", "[ERROR] 识别失败：连接超时"}}},
        {"final pass: upload wins without waiting", true, true, std::nullopt, std::string("上传的"),
         speech(), {"ok", "上传的", "上传的", "", 1, {}}},
        {"final pass: failed upload, live text", true, true, LiveOutcome::success("实时的"),
         upload_fails, speech(),
         {"ok", "实时的", "实时的", "", 1, {"[WARN] 整段重识别失败，改用实时识别的结果：连接超时"}}},
        {"final pass: empty upload, live partial", true, true,
         LiveOutcome::failure("实时识别意外结束", "部分"), std::string(" "), speech(),
         {"ok", "部分", "部分", "", 1, {"[WARN] 整段重识别没有返回文字，改用实时识别的结果"}}},
        {"final pass: both fail", true, true, live_failure("实时识别意外结束"), upload_fails, speech(),
         {"error", "", "", "连接超时", 1, {"[ERROR] 识别失败：连接超时"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessingDesk desk;
        // With polishing off, the final text equals the raw one and no model failure can change
        // the status.
        desk.settings.llm.enabled = false;
        desk.settings.stt.final_pass = c.final_pass;
        desk.upload_reply = c.upload;
        if (c.outcome) desk.live_answers(*c.outcome);
        desk.run(c.audio, true, RecordingMode::dictation,
                 c.live ? std::optional<LiveStream>(ProcessingDesk::stream()) : std::nullopt);
        expect_ending(ending_of(desk), c.want);
    }
}

// No live answer is set, so the waiter is still waiting when the upload succeeds. The run ends
// without it, and giving up happens on another thread, possibly after run() has returned; hence
// the polling below.
TEST(Recognition, AGoodFinalPassUploadLetsTheWaiterGiveUp) {
    ProcessingDesk desk;
    desk.settings.stt.final_pass = true;
    desk.run(speech(), true, RecordingMode::dictation, ProcessingDesk::stream());
    ASSERT_EQ(desk.rows.size(), 1u);
    // The waiter sees the stop flag within its polling; the safety limit is
    // generous and never the verdict.
    for (int i = 0; i < 10'000; ++i) {
        {
            // Held only for the look at the flag and released before the sleep, so that the waiter
            // can take the mutex and set it.
            std::lock_guard lock(desk.live->mutex);
            if (desk.live->given_up) break;
        }
        std::this_thread::sleep_for(1ms);
    }
    std::lock_guard lock(desk.live->mutex);
    EXPECT_TRUE(desk.live->given_up);
}

TEST(Recognition, TheFinalPassWaitsForTheStreamOnAThreadNamedForIt) {
    ProcessingDesk desk;
    desk.settings.llm.enabled = false;
    desk.settings.stt.final_pass = true;
    // The failure makes the run depend on the stream's answer, so the stream has been finished,
    // and its thread's name noted, by the time the row exists.
    desk.upload_reply = fail("连接超时");
    desk.live_answers(LiveOutcome::success("实时的"));
    desk.run(speech(), true, RecordingMode::dictation, ProcessingDesk::stream());
    ASSERT_EQ(desk.rows.size(), 1u);
    std::lock_guard lock(desk.live->mutex);
    EXPECT_EQ(desk.live->finished_on, "live-result");
}

// The missing login is found while the service is being resolved. The stream passed in is
// therefore never finished and nothing is uploaded, but unlike a recording that is too short, the
// run still leaves an error row.
TEST(Recognition, TheBuiltinServiceWithoutLoginFailsBeforeAnyRequest) {
    ProcessingDesk desk;
    desk.settings.stt.provider = SpeechProvider::builtin;
    desk.run(speech(), true, RecordingMode::dictation, ProcessingDesk::stream());
    const std::string message = "还没登录 Vornask 账号：到 设置 → 账号 登录后就能用内置的语音识别";
    expect_ending(ending_of(desk), {"error", "", "", message, 0, {"[ERROR] 识别失败：" + message}});
    EXPECT_EQ(desk.live->finishes, 0);
    EXPECT_EQ(desk.hud_states().back(), (HudShown{"error", "dictation", "", message, "", ""}));
    EXPECT_EQ(desk.cues.played.size(), 1u);
    EXPECT_TRUE(desk.hidden_after(3000ms));
}

TEST(Recognition, EscDuringTheWaitEndsTheRunSilently) {
    ProcessingDesk desk;
    // Esc arrives while the upload is under way, and the upload then returns an error. That error
    // must be taken as the cancel: no row, no "[ERROR]" line, and the cancel's own HUD state stays
    // the last one.
    desk.during_upload = [&] { desk.press_esc(); };
    desk.upload_reply = fail("已取消");
    desk.run();
    EXPECT_TRUE(desk.rows.empty());
    EXPECT_TRUE(desk.log.messages().empty());
    EXPECT_EQ(desk.hud_states().back().detail, "已取消");
}

// Exact times can be expected because the desk supplies the clock. Polishing stays on here, so the
// model's 400 ms appear in both the row and the log line.
TEST(Recognition, TheRowTimesRecognitionAndTheRunIsLogged) {
    ProcessingDesk desk;
    desk.run(speech(1234));
    ASSERT_EQ(desk.rows.size(), 1u);
    const HistoryEntry& row = desk.rows[0];
    EXPECT_EQ(row.created_at, 1'700'000'000'000);
    EXPECT_EQ(row.mode, "dictation");
    EXPECT_EQ(row.app_exe, "gedit");
    EXPECT_EQ(row.audio_ms, 1234);
    EXPECT_EQ(row.stt_ms, 300);
    EXPECT_EQ(row.llm_ms, 400);
    EXPECT_EQ(desk.log.messages(),
              Lines{"[INFO] 听写完成：gedit · 音频 1234ms · 识别 300ms · 模型 400ms"});
    EXPECT_EQ(desk.hud_states().front(), (HudShown{"working", "dictation", "", "识别中…", "", ""}));
}

// Adding this timeout to the current time would overflow the clock's range, and a wrapped deadline
// could lie in the past or never come. The wait has to end through the flag instead.
TEST(WaitLiveResult, AStopFlagEndsEvenAWaitTooLongToRepresent) {
    // The sender stays alive to the end of the test, so the wait cannot end because the channel
    // was closed.
    auto [outcome_tx, outcome_rx] = make_channel<LiveOutcome>();
    auto [audio_tx, audio_rx] = make_channel<AudioItem>();
    LiveStream stream{std::move(outcome_rx), std::chrono::milliseconds::max(), std::move(audio_tx)};
    // Set before the wait begins, while cancel stays false: the stop flag alone must be enough,
    // and it gives the same "已取消" outcome as a cancel.
    auto stop = std::make_shared<std::atomic<bool>>(true);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // Uses the real finishing code rather than the desk's scripted one, since its handling of the
    // timeout is what is tested.
    auto finish = [](LiveStream live, const std::function<bool()>& cancelled) {
        return finish_live_stream(std::move(live), cancelled);
    };
    EXPECT_EQ(wait_live_result(finish, std::move(stream), stop, cancel), live_failure("已取消"));
    // The end marker went out first.
    auto marker = audio_rx.try_recv();
    // try_recv does not wait, so the marker must already be in the channel. It is an item without
    // a value, which tells the end of the audio from a chunk of samples.
    ASSERT_EQ(marker.status, RecvStatus::ok);
    EXPECT_FALSE(marker.value->has_value());
}

}  // namespace
}  // namespace vornask
