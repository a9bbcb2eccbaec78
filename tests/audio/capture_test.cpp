/*
 * Opens microphones on a fake backend and follows audio from the device's raw buffers to the
 * finished 16 kHz mono recording. A capture pairs a stream, which the tests feed by hand, with a
 * shared recorder that collects the converted samples. To read a recording, the stream is closed
 * first and the recorder is then flushed under its mutex. Other tests cover the choice of device,
 * the message for each failing step, and the level events sent while audio arrives.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "audio/capture.h"
#include "fakes/fake_audio_capture.h"
#include "support/log_capture.h"
#include "support/recording_event_sink.h"

namespace vornask {
namespace {

// The text must match exactly; it says that no usable microphone was found and suggests checking
// the connection or the system's sound settings.
const char* const kNoMicrophone =
    "没有找到可用的麦克风，检查设备是否连接，或在系统声音设置里启用录音设备";

// Flushes and returns the recording of an open capture, as Stop does.
std::vector<std::int16_t> finish(Capture& capture) {
    // Keeps its own reference to the recorder, then closes the stream so that no buffer can arrive
    // after the flush.
    auto recorder = capture.recorder;
    capture.stream.reset();
    std::lock_guard lock(recorder->mutex);
    // The empty span adds no audio; the true flag asks for the samples still held back by the
    // conversion. The tests that compare exact lengths depend on it.
    resample_and_push(*recorder, {}, true);
    // The copy is made before the lock is released, so the caller gets a vector independent of the
    // recorder.
    return {recorder->samples.begin(), recorder->samples.end()};
}

// Gives each test a fresh backend with three devices. Two share a name but differ in sample rate,
// which is the one way to tell which of them was opened.
class OpenMicrophone : public ::testing::Test {
protected:
    void SetUp() override {
        backend.devices = {fake_device("Built-in Microphone", 48000, 2, SampleFormat::f32),
                           fake_device("USB Headset", 44100, 1, SampleFormat::f32),
                           fake_device("USB Headset", 16000, 1, SampleFormat::f32)};
        backend.default_index = 0;
    }
    FakeAudioBackend backend;
    LogCapture log;
};

TEST_F(OpenMicrophone, ChoosesByExactNameElseTheDefault) {
    struct Case {
        std::string requested;
        std::string opened;
        bool warned;
    };
    // Matching is exact in case and spaces: a request with a space before or after the name is
    // treated like a missing device. An empty request means the default and is not worth a
    // warning.
    const Case cases[] = {
        {"", "Built-in Microphone", false},
        {"USB Headset", "USB Headset", false},  // the first of two with that name
        {"usb headset", "Built-in Microphone", true},
        {"USB Headset ", "Built-in Microphone", true},
        {" USB Headset", "Built-in Microphone", true},
        {"Missing", "Built-in Microphone", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        // Drops the messages of the previous case; otherwise a case that expects none would see
        // the last warning.
        clear_log_ring();
        // The backend is shared by all cases and its streams are numbered from 0, so the count
        // before opening is the index of the stream about to be built.
        const std::size_t built = backend.streams_built();
        auto capture = open_microphone(backend, nullptr, c.requested, {});
        ASSERT_TRUE(capture) << capture.error();
        EXPECT_EQ(capture->device, c.opened);
        EXPECT_EQ(backend.stream(built)->device(), c.opened);
        // 44100 belongs to the first headset; the second runs at 16000.
        if (c.requested == "USB Headset") {
            EXPECT_EQ(backend.stream(built)->format().sample_rate, 44100u);
        }
        if (c.warned) {
            // The warning quotes the request unchanged, stray spaces included.
            EXPECT_EQ(log.messages(), std::vector<std::string>{"[WARN] 找不到麦克风「" + c.requested +
                                                               "」，改用系统默认设备"});
        } else {
            EXPECT_TRUE(log.messages().empty());
        }
    }
}

TEST_F(OpenMicrophone, UnlistableDevicesFallBackToTheDefault) {
    // Listing fails here but the default device still opens, so a request by name ends in a
    // warning, not an error.
    backend.list_error = "connection refused";
    auto capture = open_microphone(backend, nullptr, "USB Headset", {});
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->device, "Built-in Microphone");
    EXPECT_EQ(log.messages().size(), 1u);
}

TEST_F(OpenMicrophone, DeviceWhoseNameCannotBeRead) {
    // Without a name the capture reports a fixed text meaning "unknown device".
    backend.devices[0].name.reset();
    auto capture = open_microphone(backend, nullptr, "", {});
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->device, "未知设备");
    // An unreadable name never matches a request.
    backend.devices = {backend.devices[0]};
    clear_log_ring();
    // Asks for that fixed text itself. The one warning shows that it was not compared with the
    // device's missing name, and that the open succeeded through the default.
    ASSERT_TRUE(open_microphone(backend, nullptr, "未知设备", {}));
    EXPECT_EQ(log.messages().size(), 1u);
}

TEST_F(OpenMicrophone, EachFailingStepHasItsMessage) {
    // Each case spoils one property of an otherwise working device, so the message tells which
    // step failed. The last six open a device whose sample format is not supported.
    struct Case {
        std::string name;
        std::function<void(FakeDeviceSpec&)> spoil;
        std::string message;
    };
    const Case cases[] = {
        {"format", [](FakeDeviceSpec& d) { d.format = fail("Access denied"); }, "读取麦克风配置失败：Access denied"},
        {"build", [](FakeDeviceSpec& d) { d.build_error = "Device busy"; }, "打开麦克风失败：Device busy"},
        {"start", [](FakeDeviceSpec& d) { d.start_error = "Timeout"; }, "启动录音失败：Timeout"},
        {"u8", [](FakeDeviceSpec& d) { d.format = InputFormat{1, 8000, SampleFormat::u8}; }, "不支持的采样格式：U8"},
        {"f64", [](FakeDeviceSpec& d) { d.format = InputFormat{2, 48000, SampleFormat::f64}; }, "不支持的采样格式：F64"},
        {"i8", [](FakeDeviceSpec& d) { d.format = InputFormat{1, 48000, SampleFormat::i8}; }, "不支持的采样格式：I8"},
        {"i64", [](FakeDeviceSpec& d) { d.format = InputFormat{1, 48000, SampleFormat::i64}; }, "不支持的采样格式：I64"},
        {"u32", [](FakeDeviceSpec& d) { d.format = InputFormat{1, 48000, SampleFormat::u32}; }, "不支持的采样格式：U32"},
        {"u64", [](FakeDeviceSpec& d) { d.format = InputFormat{1, 48000, SampleFormat::u64}; }, "不支持的采样格式：U64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAudioBackend broken;
        broken.devices = {fake_device("Mic", 48000, 2, SampleFormat::f32)};
        c.spoil(broken.devices[0]);
        broken.default_index = 0;
        bool sink_alive = true;
        // The sink holds a copy of this token. Once the test drops its own reference, the weak
        // pointer expires only if no copy of the sink is left, neither in the backend nor in the
        // failed result.
        auto token = std::make_shared<int>(0);
        std::weak_ptr<int> watch = token;
        auto capture = open_microphone(broken, nullptr, "", [token](std::span<const std::int16_t>) {});
        token.reset();
        sink_alive = !watch.expired();
        ASSERT_FALSE(capture);
        EXPECT_EQ(capture.error(), c.message);
        // Matters most for the start case, where the stream has been built before the failure and
        // must be closed again.
        EXPECT_EQ(broken.streams_open(), 0u);
        EXPECT_FALSE(sink_alive) << "the sink must be dropped on failure";
    }
}

TEST_F(OpenMicrophone, NoDevicesAtAll) {
    // No default index is set, so a request by name has nothing to fall back on and ends with the
    // same message as an empty one.
    FakeAudioBackend empty;
    for (std::string name : {"", "Built-in Microphone"}) {
        auto capture = open_microphone(empty, nullptr, name, {});
        ASSERT_FALSE(capture);
        EXPECT_EQ(capture.error(), kNoMicrophone);
    }
}

// One second of a 440 Hz tone at 0.5 in every channel, in the device's format.
template <class T>
std::vector<std::byte> tone(std::uint32_t rate, std::uint16_t channels) {
    std::vector<T> out;
    for (std::uint32_t i = 0; i < rate; ++i) {
        const double v = 0.5 * std::sin(2 * std::numbers::pi * 440 * i / rate);
        T s;
        // The signed formats swing around 0. The last branch is for unsigned 16-bit, where silence
        // is 32768, so a value of 0.5 is stored near 49152.
        if constexpr (std::is_same_v<T, float>) s = static_cast<float>(v);
        else if constexpr (std::is_same_v<T, std::int16_t>) s = static_cast<T>(std::lround(v * 32767));
        else if constexpr (std::is_same_v<T, std::int32_t>) s = static_cast<T>(std::lround(v * 2147483647.0));
        else s = static_cast<T>(std::lround(v * 32767 + 32768));
        // A channel count of 0 still writes one sample per frame, matching a reader that treats 0
        // as mono.
        for (std::uint16_t c = 0; c < std::max<std::uint16_t>(channels, 1); ++c) out.push_back(s);
    }
    return sample_bytes(out);
}

TEST_F(OpenMicrophone, AnyFormatRateAndChannelCountBecomes16kMono) {
    struct Case {
        SampleFormat format;
        std::uint32_t rate;
        std::uint16_t channels;
    };
    // The rates lie below, at and above 16000, some of them not whole multiples of it, and one
    // device claims no channels at all.
    const Case cases[] = {
        {SampleFormat::f32, 48000, 2}, {SampleFormat::i16, 44100, 1}, {SampleFormat::i32, 96000, 6},
        {SampleFormat::u16, 16000, 2}, {SampleFormat::f32, 22050, 0}, {SampleFormat::i16, 8000, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(sample_format_name(c.format)) + " " + std::to_string(c.rate) + " x" +
                     std::to_string(c.channels));
        // A backend with a single device replaces the fixture's, so the default is the device
        // under test.
        FakeAudioBackend one;
        one.devices = {fake_device("Mic", c.rate, c.channels, c.format)};
        one.default_index = 0;
        auto capture = open_microphone(one, nullptr, "", {});
        ASSERT_TRUE(capture) << capture.error();
        std::vector<std::byte> bytes;
        switch (c.format) {
            case SampleFormat::f32: bytes = tone<float>(c.rate, c.channels); break;
            case SampleFormat::i16: bytes = tone<std::int16_t>(c.rate, c.channels); break;
            case SampleFormat::i32: bytes = tone<std::int32_t>(c.rate, c.channels); break;
            default: bytes = tone<std::uint16_t>(c.rate, c.channels); break;
        }
        // 10 ms buffers, as devices deliver them.
        const std::size_t buffer = bytes.size() / c.rate * (c.rate / 100);
        // 48 kHz stereo floats have 8 bytes a frame, so a buffer is 8 · 480 = 3840 bytes. At 22050
        // Hz a buffer is 880 bytes and 200 are left over, which min() turns into a short last
        // buffer.
        for (std::size_t at = 0; at < bytes.size(); at += buffer)
            ASSERT_TRUE(one.last_stream()->feed_bytes(
                std::span(bytes).subspan(at, std::min(buffer, bytes.size() - at))));
        const auto recording = finish(*capture);
        // One second in must be exactly 16000 samples out, whatever the device's rate.
        ASSERT_EQ(recording.size(), 16000u);
        double sum = 0;
        // Skips 1000 samples at each end, where the filter and the rate conversion may still be
        // settling. The 14000 left hold exactly 385 periods of 440 Hz, so the RMS is not skewed by
        // a partial one.
        for (std::size_t i = 1000; i < 15000; ++i) sum += double(recording[i]) * recording[i];
        const double rms = std::sqrt(sum / 14000) / 32767;
        EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.01);
    }
}

TEST_F(OpenMicrophone, OffsetIsRemovedAndTheStreamStartsAtZero) {
    FakeAudioBackend one;
    // At 16 kHz mono each input sample gives one output sample, so positions can be compared
    // directly.
    one.devices = {fake_device("Mic", 16000, 1, SampleFormat::f32)};
    one.default_index = 0;
    auto capture = open_microphone(one, nullptr, "", {});
    ASSERT_TRUE(capture);
    ASSERT_TRUE(one.last_stream()->feed(std::vector<float>(100, 0.3f)));
    ASSERT_TRUE(one.last_stream()->feed(std::vector<float>{0.8f, 0.8f}));
    const auto recording = finish(*capture);
    ASSERT_EQ(recording.size(), 102u);
    for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(recording[i], 0) << i;
    // The step from 0.3 to 0.8 passes in full as 0.5, although it falls on a buffer boundary; the
    // next sample has already begun to fade.
    EXPECT_EQ(recording[100], to_pcm16(0.5f));
    EXPECT_LT(recording[101], recording[100]);
}

TEST_F(OpenMicrophone, SamplesThatAreNotNumbersBecomeSilence) {
    FakeAudioBackend one;
    one.devices = {fake_device("Mic", 16000, 2, SampleFormat::f32)};
    one.default_index = 0;
    auto capture = open_microphone(one, nullptr, "", {});
    ASSERT_TRUE(capture);
    const float inf = std::numeric_limits<float>::infinity();
    // The frames average to 0.1, NaN, NaN, 0.1 and 0.4, and the two NaN ones are replaced by 0.
    // They must be replaced before the DC filter, whose memory would carry a NaN into all later
    // samples.
    ASSERT_TRUE(one.last_stream()->feed(std::vector<float>{0.1f, 0.1f, std::nanf(""), 0.2f, inf, -inf, 0.1f, 0.1f, 0.4f, 0.4f}));
    const auto recording = finish(*capture);
    // DC filter: 0, then the jump to 0 and back, then a step of 0.3 from 0.1.
    ASSERT_EQ(recording.size(), 5u);
    for (auto s : recording) EXPECT_LE(std::abs(s), 32767 / 3);
    EXPECT_EQ(recording[0], 0);
    // The filter gives about 0.302 here, roughly 9900, between this bound and the 10922 above.
    EXPECT_GT(recording[4], 8000);
}

TEST_F(OpenMicrophone, LevelEventsOnlyWithAnApplication) {
    auto sink = std::make_shared<RecordingEventSink>();
    // Shared with the clock's lambda, so that moving it forward here moves the time the capture
    // sees.
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    SteadyClock clock = [now] { return *now; };
    FakeAudioBackend one;
    one.devices = {fake_device("Mic", 48000, 1, SampleFormat::f32)};
    one.default_index = 0;
    // The run without an application feeds the same audio but must add nothing, so the sink ends
    // with the events of the first run alone.
    for (bool with_app : {true, false}) {
        SCOPED_TRACE(with_app);
        auto capture = open_microphone(one, with_app ? sink : nullptr, "", {}, clock);
        ASSERT_TRUE(capture);
        for (int i = 0; i < 10; ++i) {
            *now += std::chrono::milliseconds(10);
            std::vector<float> buffer(480);
            for (std::size_t k = 0; k < buffer.size(); ++k) buffer[k] = k % 2 ? 0.3f : -0.3f;
            ASSERT_TRUE(one.last_stream()->feed(buffer));
        }
    }
    const auto events = sink->events();
    ASSERT_EQ(events.size(), 2u);  // at 40 and 80 ms
    for (const auto& e : events) {
        EXPECT_EQ(e.name, "audio-level");
        EXPECT_EQ(e.window, std::optional<std::string>("hud"));
        // A 0.3 square wave is about -10.5 dB, or (-10.46 + 55) / 45 = 0.99 on the meter. The
        // bound is loose because the DC filter starts on a sample that is not the wave's centre.
        EXPECT_GT(std::stof(e.payload), 0.8f);
    }
}

TEST(StreamError, LoggedEachTimeFirstOneKept) {
    LogCapture log;
    // No stream is needed, since the error handler works on the recorder directly.
    Recorder recorder(48000);
    on_stream_error(recorder, "device unplugged");
    on_stream_error(recorder, "stream broken");
    // The later error is often a consequence of the first, so the first must not be overwritten.
    EXPECT_EQ(recorder.error, std::optional<std::string>("device unplugged"));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"[ERROR] 录音出错：device unplugged",
                                                        "[ERROR] 录音出错：stream broken"}));
}

}  // namespace
}  // namespace vornask
