// Capture through a real PulseAudio server. with_private_pulse.sh starts a
// private daemon whose microphones are named pipes and makes the speech that
// is written into them; without it these tests are skipped.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "audio/mic_test.h"
#include "audio/worker.h"
#include "platform/pulse/pulse_audio_capture.h"
#include "support/log_capture.h"
#include "support/tool_run.h"
#include "support/wait_until.h"

namespace vornask {
namespace {

using namespace std::chrono_literals;

std::string pulse_dir() {
    const char* dir = std::getenv("VORNASK_PULSE_DIR");
    return dir ? dir : "";
}

std::vector<char> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes into a microphone's pipe, at once or at the pace of real time. A
// source with nobody recording stops reading its pipe, so a paced talker
// also gives up once `quiet` is set.
void feed(const std::string& mic, const std::vector<char>& bytes, std::size_t bytes_per_second = 0,
          const std::atomic<bool>* quiet = nullptr) {
    const int fd = ::open((pulse_dir() + "/" + mic + ".fifo").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const std::size_t chunk = bytes_per_second ? bytes_per_second / 100 : bytes.size();
    for (std::size_t at = 0; at < bytes.size() && !(quiet && *quiet); at += chunk) {
        const std::size_t n = std::min(chunk, bytes.size() - at);
        std::size_t done = 0;
        while (done < n && !(quiet && *quiet)) {
            const ssize_t w = ::write(fd, bytes.data() + at + done, n - done);
            if (w > 0) {
                done += static_cast<std::size_t>(w);
            } else {
                ASSERT_EQ(errno, EAGAIN);
                std::this_thread::sleep_for(1ms);
            }
        }
        if (bytes_per_second) std::this_thread::sleep_for(10ms);
    }
    ::close(fd);
}

// Takes back what a talker wrote that nobody recorded, so the next test
// does not hear it.
void drain(const std::string& mic) {
    const int fd = ::open((pulse_dir() + "/" + mic + ".fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    char sink[4096];
    while (::read(fd, sink, sizeof sink) > 0) {
    }
    ::close(fd);
}

class PulseCapture : public ::testing::Test {
protected:
    void SetUp() override {
        if (pulse_dir().empty()) GTEST_SKIP() << "needs the private daemon of with_private_pulse.sh";
        backend = make_pulse_audio_backend();
    }
    std::shared_ptr<AudioBackend> backend;
};

// The "audio" thread with a sink that counts what came in so far.
class Recording {
public:
    explicit Recording(std::shared_ptr<AudioBackend> backend) {
        auto [tx, rx] = make_channel<AudioCommand>();
        inbox_.emplace(std::move(tx));
        thread_ = start_audio_thread(std::move(backend), nullptr, std::move(rx)).value();
    }
    ~Recording() {
        inbox_.reset();
        thread_.join();
    }
    Result<void> start(const std::string& device) {
        auto [tx, rx] = make_oneshot<Result<void>>();
        auto counted = counted_;
        inbox_->send(AudioCommand{AudioCommand::Start{
            std::move(tx), device,
            [counted](std::span<const std::int16_t> chunk) { *counted += chunk.size(); }}});
        auto reply = rx.recv_for(60s);
        return reply.value ? *reply.value : fail("no answer");
    }
    // Waits until at least `samples` have come, or long enough that they never will.
    void wait_for(std::size_t samples) {
        wait_until([&] { return *counted_ >= samples; });
    }
    std::optional<RecordedAudio> stop() {
        auto [tx, rx] = make_oneshot<std::optional<RecordedAudio>>();
        inbox_->send(AudioCommand{AudioCommand::Stop{std::move(tx)}});
        auto reply = rx.recv_for(60s);
        return reply.value ? *reply.value : std::nullopt;
    }

private:
    std::shared_ptr<std::atomic<std::size_t>> counted_ = std::make_shared<std::atomic<std::size_t>>(0);
    std::optional<Sender<AudioCommand>> inbox_;
    std::thread thread_;
};

TEST_F(PulseCapture, OnlyMicrophonesAreListed) {
    EXPECT_EQ(list_input_device_names(*backend),
              (std::vector<std::string>{"Test Mic", "Second Mic", "Spare Mic"}));
}

TEST_F(PulseCapture, SpeechComesBackAt16kWithItsDuration) {
    const auto speech = read_file(pulse_dir() + "/speech-f32-48k-stereo.raw");
    const std::size_t frames = speech.size() / 8;  // 32-bit float, two channels
    ASSERT_GT(frames, 48000u);
    const std::size_t expected = frames / 3;  // 48 kHz to 16 kHz

    Recording recording(backend);
    ASSERT_TRUE(recording.start("Test Mic"));
    feed("test_mic", speech);
    recording.wait_for(expected - 20);  // the last few come with the flush
    auto audio = recording.stop();
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->device, "Test Mic");
    EXPECT_EQ(audio->error, std::nullopt);
    std::printf("speech of %.3f s came back as %.3f s at 16 kHz\n", frames / 48000.0,
                audio->samples.size() / 16000.0);
    EXPECT_NEAR(static_cast<double>(audio->samples.size()), static_cast<double>(expected), 1.0);
    const LevelReport level = analyze_recording(audio->samples);
    EXPECT_TRUE(level.hasVoice);
    EXPECT_FALSE(level.digitalSilence);
    EXPECT_FALSE(level.clipped);
}

TEST_F(PulseCapture, SilentFeedIsDigitalSilence) {
    Recording recording(backend);
    ASSERT_TRUE(recording.start(""));  // the default source
    feed("test_mic", std::vector<char>(48000 * 8, 0));
    recording.wait_for(16000 - 20);
    auto audio = recording.stop();
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->device, "Test Mic");
    EXPECT_NEAR(static_cast<double>(audio->samples.size()), 16000.0, 1.0);
    const LevelReport level = analyze_recording(audio->samples);
    EXPECT_TRUE(level.digitalSilence);
    EXPECT_FALSE(level.hasVoice);
}

TEST_F(PulseCapture, MicrophoneTestHearsTheSpeech) {
    const auto speech = read_file(pulse_dir() + "/speech-s16-44k-mono.raw");
    std::atomic<bool> quiet = false;
    std::thread talker([&] { feed("second_mic", speech, 44100 * 2, &quiet); });
    auto test = test_one_microphone(*backend, "Second Mic");
    quiet = true;
    talker.join();
    drain("second_mic");
    ASSERT_TRUE(test) << test.error();
    EXPECT_EQ(test->device, "Second Mic");
    EXPECT_TRUE(test->level.hasVoice);
}

TEST_F(PulseCapture, ProbingAllRecordsEveryMicrophone) {
    const auto speech = read_file(pulse_dir() + "/speech-f32-48k-stereo.raw");
    std::atomic<bool> quiet = false;
    std::thread talker([&] { feed("test_mic", speech, 48000 * 8, &quiet); });
    auto all = probe_all_microphones(*backend);
    quiet = true;
    talker.join();
    drain("test_mic");
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 3u);
    const char* names[] = {"Test Mic", "Second Mic", "Spare Mic"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*all)[i].device, names[i]);
        EXPECT_EQ((*all)[i].error, std::nullopt);
    }
    EXPECT_TRUE((*all)[0].level.hasVoice);
    EXPECT_TRUE((*all)[2].level.digitalSilence);  // nothing was said into it
}

// A pipe written at full speed delivers faster than a slow reader takes it,
// so the library's thread never pauses between deliveries; closing the
// stream must still come through.
TEST_F(PulseCapture, AMicrophoneDeliveringFasterThanItIsReadCloses) {
    auto devices = backend->input_devices();
    ASSERT_TRUE(devices) << devices.error();
    auto device = std::find_if(devices->begin(), devices->end(),
                               [](const auto& d) { return d->name() == "Second Mic"; });
    ASSERT_NE(device, devices->end());
    auto format = (*device)->default_input_format();
    ASSERT_TRUE(format) << format.error();
    std::atomic<int> deliveries = 0;
    auto stream = (*device)->build_input_stream(
        *format,
        [&](std::span<const std::byte>) {
            ++deliveries;
            std::this_thread::sleep_for(2ms);
        },
        [](const std::string&) {});
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE((*stream)->start());

    std::atomic<bool> quiet = false;
    std::thread flood([&] {
        const std::vector<char> noise(1 << 16, 1);
        while (!quiet) feed("second_mic", noise, 0, &quiet);
    });
    wait_until([&] { return deliveries >= 100; });
    EXPECT_GE(deliveries, 100);

    auto closed = std::async(std::launch::async, [&] { stream->reset(); });
    const bool in_time = closed.wait_for(60s) == std::future_status::ready;
    quiet = true;
    flood.join();
    closed.wait();
    drain("second_mic");
    EXPECT_TRUE(in_time) << "closing waited on a microphone that never pauses";
}

// Last: it takes a microphone away for good.
// The server numbers its connections in order. The last number in use
// (pactl's own, as it lists itself) and the number of our connection.
struct ClientNumbers {
    int last = -1;
    int ours = -1;
};
ClientNumbers client_numbers() {
    ClientNumbers numbers;
    FILE* out = ::popen("pactl list clients", "r");
    if (!out) return numbers;
    char line[512];
    int current = -1;
    while (std::fgets(line, sizeof line, out)) {
        const std::string_view text(line);
        if (text.starts_with("Client #")) current = std::atoi(line + 8);
        numbers.last = std::max(numbers.last, current);
        if (text.find("application.name = \"Vornask\"") != std::string_view::npos) numbers.ours = current;
    }
    ::pclose(out);
    return numbers;
}

// A recording started by a hotkey waits for every connection made before
// the microphone opens (a thread and a handshake each): the device is looked
// up and recorded on one.
TEST_F(PulseCapture, MicrophoneOpensOnOneConnection) {
    for (const std::string device : {"", "Second Mic"}) {
        SCOPED_TRACE("device \"" + device + "\"");
        Recording recording(backend);
        const int before = client_numbers().last;
        ASSERT_TRUE(recording.start(device));
        const ClientNumbers during = client_numbers();
        EXPECT_EQ(during.ours, before + 1);
        EXPECT_EQ(during.last, before + 2);  // pactl came next
        ASSERT_TRUE(recording.stop());
    }
}

TEST_F(PulseCapture, MicrophoneThatVanishesEndsWithItsError) {
    LogCapture log;
    Recording recording(backend);
    ASSERT_TRUE(recording.start("Spare Mic"));
    feed("spare_mic", std::vector<char>(16000, 0));  // half a second
    recording.wait_for(8000 - 20);
    auto unloaded = run_tool(
        {"sh", "-c", "pactl unload-module \"$(pactl list short modules | awk '/spare_mic/ {print $1}')\""});
    ASSERT_TRUE(unloaded.ok()) << unloaded.failure();
    wait_until([&] { return !log.messages().empty(); });
    auto audio = recording.stop();
    ASSERT_TRUE(audio);
    EXPECT_NEAR(static_cast<double>(audio->samples.size()), 8000.0, 1.0);
    ASSERT_TRUE(audio->error);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"[ERROR] 录音出错：" + *audio->error});

    // It is gone from the list; asking for it records from the default.
    EXPECT_EQ(list_input_device_names(*backend), (std::vector<std::string>{"Test Mic", "Second Mic"}));
    ASSERT_TRUE(recording.start("Spare Mic"));
    auto fallback = recording.stop();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->device, "Test Mic");
}

}  // namespace
}  // namespace vornask
