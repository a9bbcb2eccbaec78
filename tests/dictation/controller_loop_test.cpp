// The controller thread for real: its own "audio" thread over the scripted
// capture library, events through the inbox, runs handed to a launcher that
// ends them at once.
#include "dictation/controller_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dictation/controller.h"
#include "fakes/fake_audio_capture.h"
#include "fakes/fake_dictation_context.h"
#include "support/clock_an_hour_ahead.h"
#include "support/log_capture.h"
#include "support/recording_event_sink.h"
#include "support/wait_until.h"

namespace vornask {
namespace {

using namespace std::chrono_literals;

// Only a limit against a hang; never the verdict. The longest of these waits
// beside the whole suite and two full builds (a load of 42-60 on 8 cores)
// took 0.19 s.
constexpr auto kSafety = 20s;

bool wait_for(const std::function<bool()>& done) { return wait_until(done, kSafety); }

class ControllerThread : public ::testing::Test {
protected:
    ControllerThread() {
        FakeDeviceSpec mic;
        mic.name = "Built-in Microphone";
        mic.format = InputFormat{1, 16000, SampleFormat::i16};
        backend->devices = {mic};
        backend->default_index = 0;
        EXPECT_TRUE(apply_hotkeys(hotkeys, "RAlt", "RCtrl", true));
        auto [tx, rx] = make_channel<ControllerEvent>();
        inbox.emplace(tx);
        auto [jobs_tx, jobs_rx] = make_channel<ProcessingJob>();
        jobs.emplace(std::move(jobs_rx));
        ProcessingLauncher launch = [this, jobs_tx](ProcessingJob job) {
            ControllerSender back = job.inbox;
            const std::uint64_t serial = job.serial;
            jobs_tx.send(std::move(job));
            if (!runs_stay) back.send({ControllerEvent::ProcessingDone{serial}});
        };
        thread = start_controller_thread(desktop.context, std::move(launch), std::move(tx), std::move(rx)).value();
    }
    ~ControllerThread() override {
        // The loop ends once every sender but its own runs' is gone.
        inbox.reset();
        if (thread.joinable()) thread.join();
    }

    void send(ControllerEvent event) { inbox->send(std::move(event)); }
    // Stamped, as the program's hook does, by the context's clock.
    void key(HookKind kind) { key(kind, clock.now()); }
    void key(HookKind kind, HookInstant at) { send({ControllerEvent::KeyEvent{at, hook_code(kind)}}); }
    // Sends Quit and waits until its hold on the quit's count ends, which is
    // once the controller has acted on it.
    void quit_and_wait() {
        BackgroundJobs quit(nullptr);
        send({ControllerEvent::Quit{std::make_shared<BackgroundJobs::Job>(quit.enter())}});
        EXPECT_TRUE(quit.wait_until(std::chrono::steady_clock::now() + kSafety));
    }
    // A press dated so long ago that a release sent now ends a hold, not a tap.
    void press_held_past_tap() { key(HookKind::pressed, clock.now() - kTapThreshold - 10ms); }

    std::optional<ProcessingJob> next_job() {
        auto got = jobs->recv_for(kSafety);
        return std::move(got.value);
    }

    // A dictation held past the tap and released, its run left processing;
    // none when the stream or the run never came.
    std::optional<ProcessingJob> run_left_processing() {
        runs_stay = true;
        press_held_past_tap();
        if (!open_stream()) return std::nullopt;
        key(HookKind::released);
        return next_job();
    }

    std::shared_ptr<FakeStreamControl> open_stream() {
        std::shared_ptr<FakeStreamControl> stream;
        EXPECT_TRUE(wait_for([&] {
            stream = backend->stream(backend->streams_built() - 1);
            return backend->streams_built() > 0 && stream && stream->started() && stream->open();
        }));
        return stream;
    }

    LogCapture log;
    ClockAnHourAhead clock;
    std::shared_ptr<FakeAudioBackend> backend = std::make_shared<FakeAudioBackend>();
    std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
    HotkeyStateCell hotkeys;
    FakeDictationDesktop desktop{[] {
                                     Settings s = default_settings();
                                     s.stt.provider = SpeechProvider::siliconflow;
                                     return s;
                                 },
                                 *events, hotkeys, *backend, nullptr, &clock};
    // Whether a run, once launched, is left processing instead of ending at once.
    std::atomic<bool> runs_stay{false};
    std::optional<ControllerSender> inbox;
    std::optional<Receiver<ProcessingJob>> jobs;
    std::thread thread;
};

TEST_F(ControllerThread, AHeldHotkeyRecordsTheMicrophoneUntilItsRelease) {
    press_held_past_tap();
    auto stream = open_stream();
    ASSERT_TRUE(stream);
    EXPECT_TRUE(hotkeys.recording.load());
    ASSERT_TRUE(stream->feed(std::vector<std::int16_t>(1600, 100)));
    ASSERT_TRUE(stream->feed(std::vector<std::int16_t>(800, -100)));
    key(HookKind::released);

    auto job = next_job();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->serial, 2u);
    EXPECT_EQ(job->mode, RecordingMode::dictation);
    ASSERT_TRUE(job->audio);
    EXPECT_EQ(job->audio->samples.size(), 2400u);
    EXPECT_EQ(job->audio->device, "Built-in Microphone");
    EXPECT_FALSE(stream->open());
    EXPECT_TRUE(wait_for([&] { return !hotkeys.recording.load(); }));
}

// Only the loop's own wake fires the hold timer: no event comes meanwhile.
TEST_F(ControllerThread, AHotkeyHeldPastItsHoldDelayShowsTheRecordingHud) {
    key(HookKind::pressed);
    ASSERT_TRUE(open_stream());
    EXPECT_TRUE(wait_for([&] {
        for (const RecordedEvent& event : desktop.own_hud_events.events())
            if (event.name == "hud-state" && event.payload.find(R"("phase":"recording")") != std::string::npos)
                return true;
        return false;
    }));
}

TEST_F(ControllerThread, EscWhileARunProcessesRaisesItsCancelFlag) {
    auto job = run_left_processing();
    ASSERT_TRUE(job);
    EXPECT_FALSE(job->cancel->load());
    key(HookKind::esc_cancel);
    EXPECT_TRUE(wait_for([&] { return job->cancel->load(); }));
    EXPECT_TRUE(wait_for([&] { return !hotkeys.recording.load(); }));
}

TEST_F(ControllerThread, OnceARunsTextIsInTheHotkeyRecordsAgain) {
    auto job = run_left_processing();
    ASSERT_TRUE(job);
    send({ControllerEvent::TextInserted{job->serial}});
    EXPECT_TRUE(wait_for([&] { return !hotkeys.recording.load(); }));
    press_held_past_tap();
    EXPECT_TRUE(wait_for([&] { return backend->streams_built() == 2 && backend->stream(1)->open(); }));
    EXPECT_TRUE(hotkeys.recording.load());
}

TEST_F(ControllerThread, AQuitDropsARunThatHasNotBegunToDeliver) {
    auto job = run_left_processing();
    ASSERT_TRUE(job);
    quit_and_wait();
    EXPECT_TRUE(job->cancel->load());
    EXPECT_FALSE(job->claim->take());
    // Esc is the user's again while the quit waits.
    EXPECT_FALSE(hotkeys.recording.load());
    EXPECT_EQ(log.messages(), std::vector<std::string>{"[INFO] 程序退出，放弃这段还没处理完的录音"});
}

TEST_F(ControllerThread, AQuitLeavesARunThatDeliversToFinish) {
    auto job = run_left_processing();
    ASSERT_TRUE(job);
    ASSERT_TRUE(job->claim->take());
    quit_and_wait();
    EXPECT_FALSE(job->cancel->load());
    EXPECT_FALSE(hotkeys.recording.load());
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(ControllerThread, AMicrophoneThatDisappearsStillEndsInARun) {
    press_held_past_tap();
    auto stream = open_stream();
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->feed(std::vector<std::int16_t>(320, 7)));
    ASSERT_TRUE(stream->vanish("设备已被拔出"));
    send({ControllerEvent::RecordButton{true}});  // busy: a hotkey recording runs
    key(HookKind::released);

    auto job = next_job();
    ASSERT_TRUE(job);
    ASSERT_TRUE(job->audio);
    EXPECT_EQ(job->audio->samples.size(), 320u);
    EXPECT_EQ(job->audio->error, "设备已被拔出");
    EXPECT_TRUE(wait_for([&] { return !hotkeys.recording.load(); }));
    // (The HUD's level bars may come first: they follow the time the
    // recording took, which a loaded machine stretches.)
    auto busy = events->events();
    std::erase_if(busy, [](const RecordedEvent& event) { return event.name != "button-finished"; });
    EXPECT_EQ(busy, (std::vector<RecordedEvent>{{"button-finished", "\"上一段还没处理完，稍后再试\"", "main"}}));
}

TEST_F(ControllerThread, TheButtonReportsTheEndOfItsAttempt) {
    send({ControllerEvent::RecordButton{true}});
    auto stream = open_stream();
    ASSERT_TRUE(stream);
    send({ControllerEvent::RecordButton{false}});
    auto job = next_job();
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->button);
    EXPECT_TRUE(wait_for([&] { return !events->events().empty(); }));
    EXPECT_EQ(events->events(), (std::vector<RecordedEvent>{{"button-finished", "null", "main"}}));
}

TEST_F(ControllerThread, NoMicrophoneIsReportedToTheButton) {
    backend->default_index.reset();
    send({ControllerEvent::RecordButton{true}});
    EXPECT_TRUE(wait_for([&] { return !events->events().empty(); }));
    ASSERT_EQ(events->events().size(), 1u);
    EXPECT_EQ(events->events()[0].name, "button-finished");
    EXPECT_EQ(events->events()[0].payload, "\"" + std::string(kNoMicrophoneMessage) + "\"");
    EXPECT_FALSE(hotkeys.recording.load());
}

}  // namespace
}  // namespace vornask
