// From the hotkey's press event to the microphone's first buffer reaching
// the program: the controller thread takes the event, checks and opens the
// microphone through the "audio" thread, and the capture library delivers.
//
// First over the scripted capture library, which delivers as soon as the
// stream starts (the program's own share of the wait); then, when run by
// tests/platform/pulse/with_private_pulse.sh, over a real PulseAudio server
// whose microphone is a pipe fed with silence at the pace of real time.
// Prints the figures beside the goal; asserts nothing.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "dictation/controller_loop.h"
#include "fakes/fake_audio_capture.h"
#include "fakes/fake_dictation_context.h"
#include "platform/pulse/pulse_audio_capture.h"

namespace {

using namespace vornask;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kFakeRuns = 300;
constexpr int kPulseRuns = 40;

class NoEvents final : public EventSink {
public:
    Result<void> emit(PageEvent, std::string, std::optional<std::string>) override { return {}; }
};

// Notes when a stream's first buffer reaches the program.
class StampedDevice final : public CaptureDevice {
public:
    StampedDevice(std::unique_ptr<CaptureDevice> inner, std::atomic<Clock::rep>& stamp)
        : inner_(std::move(inner)), stamp_(stamp) {}
    std::optional<std::string> name() const override { return inner_->name(); }
    Result<InputFormat> default_input_format() override { return inner_->default_input_format(); }
    Result<std::unique_ptr<CaptureStream>> build_input_stream(const InputFormat& format,
                                                              CaptureDataCallback on_data,
                                                              CaptureErrorCallback on_error) override {
        // The stream outlives this device; the stamp lives with the backend.
        auto stamped = [&stamp = stamp_, on_data = std::move(on_data)](std::span<const std::byte> buffer) {
            Clock::rep none = 0;
            stamp.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
            on_data(buffer);
        };
        return inner_->build_input_stream(format, std::move(stamped), std::move(on_error));
    }

private:
    std::unique_ptr<CaptureDevice> inner_;
    std::atomic<Clock::rep>& stamp_;
};

// The default microphone of `inner`, stamped.
class StampedBackend final : public AudioBackend {
public:
    explicit StampedBackend(std::shared_ptr<AudioBackend> inner) : inner_(std::move(inner)) {}
    Result<std::vector<std::unique_ptr<CaptureDevice>>> input_devices() override {
        return inner_->input_devices();
    }
    std::unique_ptr<CaptureDevice> default_input_device() override {
        auto device = inner_->default_input_device();
        if (!device) return nullptr;
        return std::make_unique<StampedDevice>(std::move(device), first_buffer);
    }

    std::atomic<Clock::rep> first_buffer{0};

private:
    std::shared_ptr<AudioBackend> inner_;
};

std::shared_ptr<AudioBackend> scripted_microphone() {
    auto fake = std::make_shared<FakeAudioBackend>();
    FakeDeviceSpec mic;
    mic.name = "Bench Microphone";
    mic.format = InputFormat{1, 48000, SampleFormat::f32};
    mic.on_start = {sample_bytes(std::vector<float>(480, 0.01f))};  // 10 ms
    fake->devices = {mic};
    fake->default_index = 0;
    return fake;
}

template <class Done>
bool wait_for(Done done) {
    const auto until = Clock::now() + 10s;
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(50us);
    }
    return true;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Press, wait for the first buffer, release, wait for the run's end; `runs` times.
bool measure(const char* title, std::shared_ptr<AudioBackend> microphone, int runs) {
    auto backend = std::make_shared<StampedBackend>(std::move(microphone));
    HotkeyStateCell hotkeys;
    (void)apply_hotkeys(hotkeys, "RAlt", "RCtrl", true);
    std::atomic<int> runs_ended{0};
    auto [tx, rx] = make_channel<ControllerEvent>();
    ControllerSender inbox = tx;
    // No page hears the button or the level; the HUD and cues are the scripted ones.
    NoEvents no_events;
    FakeDictationDesktop desktop{[] {
                                     Settings s = default_settings();
                                     s.stt.provider = SpeechProvider::siliconflow;
                                     s.general.sounds = false;
                                     return s;
                                 },
                                 no_events, hotkeys, *backend, nullptr, &system_clock()};
    ProcessingLauncher launch = [&runs_ended](ProcessingJob job) {
        job.inbox.send({ControllerEvent::ProcessingDone{job.serial}});
        ++runs_ended;
    };
    std::thread controller =
        start_controller_thread(desktop.context, std::move(launch), std::move(tx), std::move(rx)).value();

    std::vector<double> waits;
    bool ok = true;
    for (int i = 0; i < runs && ok; ++i) {
        backend->first_buffer = 0;
        const Clock::time_point pressed = Clock::now();
        inbox.send({ControllerEvent::KeyEvent{pressed, hook_code(HookKind::pressed)}});
        if (!wait_for([&] { return backend->first_buffer.load() != 0; })) {
            std::fprintf(stderr, "%s: run %d: the microphone never delivered\n", title, i);
            ok = false;
        } else {
            waits.push_back(ms(Clock::duration(backend->first_buffer.load()) - pressed.time_since_epoch()));
        }
        // A release long after the press stops; the run ends at once.
        inbox.send({ControllerEvent::KeyEvent{pressed + 1s, hook_code(HookKind::released)}});
        if (!wait_for([&] { return runs_ended.load() == i + 1 && !hotkeys.recording.load(); })) {
            std::fprintf(stderr, "%s: run %d: the recording never ended\n", title, i);
            ok = false;
        }
    }
    inbox.reset();
    controller.join();
    if (waits.empty()) return false;

    std::sort(waits.begin(), waits.end());
    std::printf("press → first microphone buffer, %s, %zu runs\n", title, waits.size());
    std::printf("  median %.3f ms, p95 %.3f ms, max %.3f ms   (goal: at most 50 ms)\n",
                waits[waits.size() / 2], waits[waits.size() * 95 / 100], waits.back());
    return ok;
}

// Feeds the pipe microphone (48 kHz stereo float) with silence at the pace
// of real time until told to stop.
class PipeTalker {
public:
    explicit PipeTalker(const std::string& fifo) {
        fd_ = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd_ >= 0) thread_ = std::thread([this] { talk(); });
    }
    ~PipeTalker() {
        quiet_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

private:
    void talk() {
        const std::vector<char> ten_ms(48000 * 2 * 4 / 100, 0);
        auto next = Clock::now();
        while (!quiet_) {
            // A full pipe (nobody recording) just drops this slice.
            (void)!::write(fd_, ten_ms.data(), ten_ms.size());
            next += 10ms;
            std::this_thread::sleep_until(next);
        }
    }
    int fd_ = -1;
    std::atomic<bool> quiet_{false};
    std::thread thread_;
};

}  // namespace

int main() {
    bool ok = measure("scripted capture library (48 kHz float)", scripted_microphone(), kFakeRuns);
    const char* pulse_dir = std::getenv("VORNASK_PULSE_DIR");
    if (!pulse_dir) {
        std::printf("PulseAudio: not measured (run under tests/platform/pulse/with_private_pulse.sh)\n");
        return ok ? 0 : 1;
    }
    PipeTalker talker(std::string(pulse_dir) + "/test_mic.fifo");
    if (!talker.ok()) {
        std::fprintf(stderr, "PulseAudio: the pipe microphone cannot be opened\n");
        return 1;
    }
    ok = measure("PulseAudio pipe microphone (48 kHz stereo float)", make_pulse_audio_backend(), kPulseRuns) && ok;
    return ok ? 0 : 1;
}
