// From the hotkey's press event to the microphone's first buffer reaching
// the program: the controller thread takes the event, checks and opens the
// microphone through the "audio" thread, and the capture library delivers.
// The scripted library delivers its first buffer as soon as the stream
// starts, so the figure is the program's own share of the wait.
// Prints the figures beside the reference; asserts nothing.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "dictation/controller_loop.h"
#include "fakes/fake_audio_capture.h"

namespace {

using namespace vornask;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 300;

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
        auto stamped = [this, on_data = std::move(on_data)](std::span<const std::byte> buffer) {
            Clock::rep none = 0;
            stamp_.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
            on_data(buffer);
        };
        return inner_->build_input_stream(format, std::move(stamped), std::move(on_error));
    }

private:
    std::unique_ptr<CaptureDevice> inner_;
    std::atomic<Clock::rep>& stamp_;
};

class StampedBackend final : public AudioBackend {
public:
    StampedBackend() {
        FakeDeviceSpec mic;
        mic.name = "Bench Microphone";
        mic.format = InputFormat{1, 48000, SampleFormat::f32};
        mic.on_start = {sample_bytes(std::vector<float>(480, 0.01f))};  // 10 ms
        fake.devices = {mic};
        fake.default_index = 0;
    }
    Result<std::vector<std::unique_ptr<CaptureDevice>>> input_devices() override {
        return fake.input_devices();
    }
    std::unique_ptr<CaptureDevice> default_input_device() override {
        auto inner = fake.default_input_device();
        if (!inner) return nullptr;
        return std::make_unique<StampedDevice>(std::move(inner), first_buffer);
    }

    FakeAudioBackend fake;
    std::atomic<Clock::rep> first_buffer{0};
};

template <class Done>
bool wait_for(Done done) {
    const auto until = Clock::now() + 10s;
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main() {
    auto backend = std::make_shared<StampedBackend>();
    HotkeyStateCell hotkeys;
    (void)apply_hotkeys(hotkeys, "RAlt", "RCtrl", true);
    std::atomic<int> runs_ended{0};
    auto [tx, rx] = make_channel<ControllerEvent>();
    ControllerSender inbox = tx;
    ControllerWiring wiring{
        .settings =
            [] {
                Settings s = default_settings();
                s.stt.provider = "siliconflow";
                s.general.sounds = false;
                return s;
            },
        .token = [] { return std::nullopt; },
        .events = nullptr,
        .hotkeys = &hotkeys,
        .dictation = nullptr,
        .audio = backend,
        .launch_processing =
            [&runs_ended](ProcessingJob job) {
                job.inbox.send({ControllerEvent::ProcessingDone{job.serial}});
                ++runs_ended;
            },
    };
    std::thread controller = start_controller_thread(std::move(wiring), std::move(tx), std::move(rx));

    std::vector<double> waits;
    for (int i = 0; i < kRuns; ++i) {
        backend->first_buffer = 0;
        const Clock::time_point pressed = Clock::now();
        inbox.send({ControllerEvent::KeyEvent{pressed, hook_code(HookKind::pressed, 0)}});
        if (!wait_for([&] { return backend->first_buffer.load() != 0; })) {
            std::fprintf(stderr, "run %d: the microphone never delivered\n", i);
            return 1;
        }
        waits.push_back(ms(Clock::duration(backend->first_buffer.load()) - pressed.time_since_epoch()));
        // A release long after the press stops; the run ends at once.
        inbox.send({ControllerEvent::KeyEvent{pressed + 1s, hook_code(HookKind::released, 0)}});
        if (!wait_for([&] { return runs_ended.load() == i + 1 && !hotkeys.recording.load(); })) {
            std::fprintf(stderr, "run %d: the recording never ended\n", i);
            return 1;
        }
    }
    inbox.reset();
    controller.join();

    std::sort(waits.begin(), waits.end());
    std::printf("press → first microphone buffer, %d runs (scripted capture library, 48 kHz float)\n", kRuns);
    std::printf("  median %.3f ms, p95 %.3f ms, max %.3f ms   (goal: at most 50 ms)\n", waits[waits.size() / 2],
                waits[waits.size() * 95 / 100], waits.back());
    return 0;
}
