// The quit as the program carries it out, with the controller thread, the
// program's own processing runs and its HTTP client: the controller hears
// Quit (or Esc) while a run waits for a service, and the wait for the
// program's jobs that ends the program must end once they are done. The
// services hold their answers beyond the test: a run that waited for them
// would keep the quit waiting for its whole bound.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "account/account.h"
#include "core/background_jobs.h"
#include "dictation/account_services.h"
#include "dictation/controller.h"
#include "dictation/controller_loop.h"
#include "dictation/processing.h"
#include "fakes/fake_audio_capture.h"
#include "fakes/fake_dictation_context.h"
#include "fakes/fake_http_server.h"
#include "net/http_client.h"
#include "processing_desk.h"
#include "support/clock_an_hour_ahead.h"
#include "support/log_capture.h"
#include "support/recording_event_sink.h"
#include "support/wait_until.h"

namespace vornask {
namespace {

using namespace std::chrono_literals;
using fakes::FakeHttpServer;
using fakes::FakeReply;

std::chrono::steady_clock::time_point safety_limit() { return std::chrono::steady_clock::now() + kSafety; }

// A dictation into the loopback services at `base_url`, polished.
Settings held_services_settings(const std::string& base_url) {
    Settings s = default_settings();
    s.stt.provider = SpeechProvider::custom;
    s.stt.channels["custom"] = Channel{base_url + "/v1", "sk-test", "whisper", SpeechProtocol::http};
    s.llm.enabled = true;
    s.llm.provider = LlmProvider::custom;
    s.llm.base_url = base_url + "/v1";
    s.llm.model = "m";
    // Far beyond the test: only giving the request up ends its wait.
    s.stt.timeout_secs = 3600;
    s.llm.timeout_secs = 3600;
    return s;
}

// The program's dictation on the scripted desktop, with the real controller
// thread, processing runs and HTTP client against `server`.
class Program {
public:
    explicit Program(FakeHttpServer& server) : server_(server) {
        FakeDeviceSpec mic;
        mic.name = "Built-in Microphone";
        mic.format = InputFormat{1, 16000, SampleFormat::i16};
        backend_->devices = {mic};
        backend_->default_index = 0;
        EXPECT_TRUE(apply_hotkeys(hotkeys_, "RAlt", "RCtrl", true));
        auto [tx, rx] = make_channel<ControllerEvent>();
        inbox_.emplace(tx);
        thread_ = start_controller_thread(desktop_.context, make_processing_launcher(desktop_.context),
                                          std::move(tx), std::move(rx))
                      .value();
    }
    ~Program() {
        // A run still waiting is freed by the server's end, so the loop can end.
        server_.stop();
        EXPECT_TRUE(program_jobs().wait_until(safety_limit()));
        inbox_.reset();
        if (thread_.joinable()) thread_.join();
    }

    void send(ControllerEvent event) { inbox_->send(std::move(event)); }
    // Stamped, as the program's hook does, by the context's clock.
    void key(HookKind kind, std::chrono::milliseconds ago = 0ms) {
        send({ControllerEvent::KeyEvent{clock_.now() - ago, hook_code(kind)}});
    }

    // Holds the dictation hotkey past a tap while the microphone hears
    // speech, then lets go: a run starts with its upload.
    bool dictate() {
        key(HookKind::pressed, kTapThreshold + 10ms);
        std::shared_ptr<FakeStreamControl> stream;
        const bool opened = wait_until(
            [&] {
                if (backend_->streams_built() == 0) return false;
                stream = backend_->stream(backend_->streams_built() - 1);
                return stream && stream->started() && stream->open();
            },
            kSafety);
        if (!opened) return false;
        const RecordingSamples samples = speech().samples;
        if (!stream->feed(std::vector<std::int16_t>(samples.begin(), samples.end()))) return false;
        key(HookKind::released);
        return true;
    }

private:
    FakeHttpServer& server_;
    HttpClient http_;
    Account account_{http_};
    AccountServices services_{account_};
    ClockAnHourAhead clock_;
    std::shared_ptr<FakeAudioBackend> backend_ = std::make_shared<FakeAudioBackend>();
    RecordingEventSink events_;
    HotkeyStateCell hotkeys_;
    FakeDictationDesktop desktop_{[url = server_.base_url()] { return held_services_settings(url); },
                                  events_,
                                  hotkeys_,
                                  *backend_,
                                  nullptr,
                                  &clock_,
                                  &services_};
    std::optional<ControllerSender> inbox_;
    std::thread thread_;
};

// A quit drops the run, and the program's wait for its jobs (which ends the
// program) ends with it; Esc ends the run as well, nothing shown for it.
TEST(QuitDuringARequest, TheRunEndsWithoutWaitingForTheAnswer) {
    struct Case {
        const char* name;
        bool chat_held;  // else the upload is held
        bool quit;       // else Esc
        std::vector<std::string> log;
    };
    const std::vector<std::string> dropped = {"[INFO] 程序退出，放弃这段还没处理完的录音"};
    const Case cases[] = {
        {"a quit during recognition", false, true, dropped},
        {"a quit during polishing", true, true, dropped},
        {"Esc during recognition", false, false, {}},
        {"Esc during polishing", true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        FakeHttpServer server;
        server.route("POST", "/v1/audio/transcriptions",
                     c.chat_held ? FakeReply::json(200, R"({"text":"你好世界"})") : FakeReply::never());
        server.route("POST", "/v1/chat/completions", FakeReply::never());
        Program program(server);
        ASSERT_TRUE(program.dictate());
        ASSERT_TRUE(server.wait_for_requests(c.chat_held ? 2 : 1));
        if (c.quit) {
            // As the program's quit does: its hold on the count ends once the
            // controller has acted, and then it waits for every job.
            program.send({ControllerEvent::Quit{std::make_shared<BackgroundJobs::Job>(program_jobs().enter())}});
        } else {
            program.key(HookKind::esc_cancel);
        }
        EXPECT_TRUE(program_jobs().wait_until(safety_limit())) << "the run waited for the held answer";
        EXPECT_EQ(log.messages(), c.log);
    }
}

}  // namespace
}  // namespace vornask
