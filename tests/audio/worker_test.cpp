/*
 * Drives the recording thread with Start and Stop commands and plays the device's side through
 * fake streams that feed buffers, fail or vanish. Each command carries a one-shot reply, and
 * commands are handled in order, so an answered Stop also proves that earlier commands are done.
 * The tests follow what becomes of a recording: handed to Stop, replaced by another, dropped when
 * nobody waits for it, or closed when the inbox goes away. Stream counts on the fake backend show
 * whether a microphone was left open.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include "audio/worker.h"
#include "fakes/fake_audio_capture.h"
#include "support/log_capture.h"
#include "support/recording_event_sink.h"

namespace vornask {
namespace {

using namespace std::chrono_literals;

// The "audio" thread over a fake capture library, driven through its inbox.
class AudioWorker : public ::testing::Test {
protected:
    AudioWorker() {
        backend->devices = {fake_device("Built-in Microphone"), fake_device("USB Headset", 48000, 2, SampleFormat::f32)};
        backend->default_index = 0;
        auto [tx, rx] = make_channel<AudioCommand>();
        inbox.emplace(std::move(tx));
        thread = start_audio_thread(backend, events, std::move(rx)).value();
    }
    // The thread ends when its inbox closes, so the sender must go before join(); in the other
    // order join() would wait for ever. This is why inbox is an optional.
    ~AudioWorker() override {
        inbox.reset();
        thread.join();
    }

    // Waits for the worker's reply, so after a success the stream exists and last_stream() can be
    // used. The 10 s limit turns a hung worker into an ordinary error.
    Result<void> start(std::string name, AudioSink sink = {}) {
        auto [tx, rx] = make_oneshot<Result<void>>();
        inbox->send(AudioCommand{AudioCommand::Start{std::move(tx), std::move(name), std::move(sink)}});
        auto reply = rx.recv_for(10s);
        if (!reply.value) return fail("no reply");
        return *reply.value;
    }
    // An empty result can mean that nothing was being recorded or that no reply came; the status
    // check fails the test in the second case, which tells them apart.
    std::optional<RecordedAudio> stop() {
        auto [tx, rx] = make_oneshot<std::optional<RecordedAudio>>();
        inbox->send(AudioCommand{AudioCommand::Stop{std::move(tx)}});
        auto reply = rx.recv_for(10s);
        EXPECT_EQ(reply.status, RecvStatus::ok);
        return reply.value ? *reply.value : std::nullopt;
    }

    LogCapture log;
    std::shared_ptr<FakeAudioBackend> backend = std::make_shared<FakeAudioBackend>();
    std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
    std::optional<Sender<AudioCommand>> inbox;
    std::thread thread;
};

// Samples rise by 10, so lost or reordered buffers change the data. The last value, from + 10 * (n
// - 1), has to stay within 32767: ramp(1000) ends at 9990.
std::vector<std::int16_t> ramp(std::size_t n, std::int16_t from = 0) {
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int16_t>(from + 10 * static_cast<int>(i));
    return out;
}

TEST_F(AudioWorker, StopWithNothingOpenRepliesEmpty) {
    EXPECT_EQ(stop(), std::nullopt);
    ASSERT_TRUE(start(""));
    ASSERT_TRUE(stop());
    EXPECT_EQ(stop(), std::nullopt);  // a second Stop
}

TEST_F(AudioWorker, RecordsFromStartToStop) {
    ASSERT_TRUE(start(""));
    auto stream = backend->last_stream();
    ASSERT_TRUE(stream->started());
    ASSERT_TRUE(stream->feed(ramp(160)));
    ASSERT_TRUE(stream->feed(ramp(160, 1600)));
    auto audio = stop();
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->device, "Built-in Microphone");
    EXPECT_EQ(audio->samples.size(), 320u);
    EXPECT_EQ(audio->error, std::nullopt);
    EXPECT_FALSE(stream->open());
    EXPECT_FALSE(stream->feed(ramp(10))) << "no buffer may arrive after Stop";
}

TEST_F(AudioWorker, SecondStartReplacesTheFirstRecording) {
    ASSERT_TRUE(start(""));
    auto first = backend->last_stream();
    ASSERT_TRUE(first->feed(ramp(1000)));
    ASSERT_TRUE(start("USB Headset"));
    auto second = backend->last_stream();
    EXPECT_FALSE(first->open());
    EXPECT_EQ(backend->streams_open(), 1u);
    ASSERT_TRUE(second->feed(std::vector<float>(960, 0.25f)));
    auto audio = stop();
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->device, "USB Headset");
    EXPECT_EQ(audio->samples.size(), 160u);  // 960 stereo samples at 48 kHz: 10 ms
    EXPECT_EQ(stop(), std::nullopt);
}

TEST_F(AudioWorker, OnlyTheFirstCaptureErrorIsKept) {
    ASSERT_TRUE(start(""));
    auto stream = backend->last_stream();
    ASSERT_TRUE(stream->feed(ramp(160)));
    ASSERT_TRUE(stream->fail("Buffer overrun"));
    ASSERT_TRUE(stream->feed(ramp(160)));  // capture goes on after an error
    ASSERT_TRUE(stream->fail("Connection terminated"));
    auto audio = stop();
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->samples.size(), 320u);
    // Both errors reach the log, but the recording carries the first one, and the samples fed
    // between them are kept.
    EXPECT_EQ(audio->error, std::optional<std::string>("Buffer overrun"));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"[ERROR] 录音出错：Buffer overrun",
                                                        "[ERROR] 录音出错：Connection terminated"}));
    // The next recording starts without it.
    ASSERT_TRUE(start(""));
    auto clean = stop();
    ASSERT_TRUE(clean);
    EXPECT_EQ(clean->error, std::nullopt);
}

TEST_F(AudioWorker, DeviceThatVanishesKeepsWhatWasRecorded) {
    ASSERT_TRUE(start("USB Headset"));
    auto stream = backend->last_stream();
    ASSERT_TRUE(stream->feed(std::vector<float>(9600, 0.1f)));
    ASSERT_TRUE(stream->vanish("Entity killed"));
    EXPECT_FALSE(stream->feed(std::vector<float>(960, 0.1f)));
    auto audio = stop();
    ASSERT_TRUE(audio);
    // 9600 stereo floats are 4800 frames, and 4800 / 3 = 1600 samples at 16 kHz, so losing the
    // device costs nothing already captured.
    EXPECT_EQ(audio->samples.size(), 1600u);
    EXPECT_EQ(audio->error, std::optional<std::string>("Entity killed"));
    EXPECT_EQ(backend->streams_open(), 0u);
}

TEST_F(AudioWorker, StartWhoseCallerGaveUpClosesTheMicrophone) {
    {
        // The receiver is destroyed before the command is sent, so the worker is certain to find
        // nobody waiting. Sending first would let it reply in time and keep the recording open.
        auto [tx, rx] = make_oneshot<Result<void>>();
        auto abandoned = std::move(rx);  // the controller's 5 s passed
        { auto gone = std::move(abandoned); }
        inbox->send(AudioCommand{AudioCommand::Start{std::move(tx), "", {}}});
    }
    // Commands run in order: once Stop answers, the Start has been handled.
    EXPECT_EQ(stop(), std::nullopt);
    EXPECT_EQ(backend->streams_built(), 1u);
    EXPECT_EQ(backend->streams_open(), 0u);
}

TEST_F(AudioWorker, StopWhoseCallerGaveUpDiscardsTheRecording) {
    ASSERT_TRUE(start(""));
    {
        auto [tx, rx] = make_oneshot<std::optional<RecordedAudio>>();
        { auto gone = std::move(rx); }
        inbox->send(AudioCommand{AudioCommand::Stop{std::move(tx)}});
    }
    // The first Stop ended the recording although its reply had no taker; the audio is not held
    // back for a later Stop.
    EXPECT_EQ(stop(), std::nullopt);
    EXPECT_EQ(backend->streams_open(), 0u);
}

TEST_F(AudioWorker, FailedStartsLeaveNothingOpen) {
    struct Case {
        std::function<void(FakeAudioBackend&)> script;
        std::string message;
    };
    // The starts fail at different stages: finding a device, accepting its sample format, and
    // starting the stream.
    const Case cases[] = {
        {[](FakeAudioBackend& b) { b.devices.clear(); b.default_index.reset(); },
         "没有找到可用的麦克风，检查设备是否连接，或在系统声音设置里启用录音设备"},
        {[](FakeAudioBackend& b) { b.devices[0].format = InputFormat{2, 48000, SampleFormat::f64}; },
         "不支持的采样格式：F64"},
        {[](FakeAudioBackend& b) { b.devices[0].start_error = "Device busy"; }, "启动录音失败：Device busy"},
    };
    for (const auto& c : cases) {
        // Scripts edit the backend in place, so each case begins from a fresh device list.
        backend->devices = {fake_device("Built-in Microphone")};
        backend->default_index = 0;
        c.script(*backend);
        auto reply = start("");
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), c.message);
        EXPECT_EQ(backend->streams_open(), 0u);
        EXPECT_EQ(stop(), std::nullopt);
    }
}

TEST_F(AudioWorker, FailedStartClosesTheRecordingBeforeIt) {
    ASSERT_TRUE(start(""));
    // The failure comes while the new stream is being built. The recording already running is
    // given up all the same, so a failed Start does not leave the old one going.
    backend->devices[0].build_error = "Device busy";
    ASSERT_FALSE(start(""));
    EXPECT_EQ(backend->streams_open(), 0u);
    EXPECT_EQ(stop(), std::nullopt);
}

TEST_F(AudioWorker, SinkSeesEveryChunkAndTheTailAtStop) {
    auto chunks = std::make_shared<std::vector<std::vector<std::int16_t>>>();
    auto mutex = std::make_shared<std::mutex>();
    ASSERT_TRUE(start("USB Headset", [chunks, mutex](std::span<const std::int16_t> chunk) {
        std::lock_guard lock(*mutex);
        chunks->emplace_back(chunk.begin(), chunk.end());
    }));
    auto stream = backend->last_stream();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(stream->feed(std::vector<float>(960, 0.2f * (i % 2))));
    std::size_t before_stop;
    {
        // The lock is released before stop(): the flush calls the sink, which takes the same mutex
        // and would block while the test waited for the reply.
        std::lock_guard lock(*mutex);
        before_stop = chunks->size();
    }
    auto audio = stop();
    ASSERT_TRUE(audio);
    std::lock_guard lock(*mutex);
    EXPECT_EQ(chunks->size(), before_stop + 1) << "the flushed tail comes last";
    RecordingSamples joined;
    for (auto& c : *chunks) {
        EXPECT_FALSE(c.empty());
        joined.insert(joined.end(), c.begin(), c.end());
    }
    EXPECT_EQ(joined, audio->samples);
    // Five buffers of 480 frames are 2400 frames, a third of which is 800.
    EXPECT_EQ(audio->samples.size(), 800u);
}

// Whether every page of [begin, begin + bytes) is mapped in this process.
bool mapped(const void* begin, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(begin) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(begin) + bytes;
    // mincore needs a page-aligned start and one result byte per page touched. With 4096-byte
    // pages, begin 5000 and bytes 5000, start is 4096 and end 10000, so (5904 + 4095) / 4096 = 2
    // pages.
    std::vector<unsigned char> resident((end - start + page - 1) / page);
    // ENOMEM when a page of the range is not mapped.
    return mincore(reinterpret_cast<void*>(start), end - start, resident.data()) == 0;
}

// A recording many buffers past the first reserve reaches the stop whole, as
// the capture made it; once dropped, its memory is the system's again. Also
// after a large block was freed before it, as a long recording's was: in the
// C library's allocator that raises the size up to which freed blocks are
// kept rather than returned.
TEST_F(AudioWorker, ALongRecordingIsHandedOnWholeAndGivesItsMemoryBack) {
    {
        std::vector<char> earlier(32u << 20, 1);
        // Makes the block's contents look used, so that the compiler cannot leave out the
        // allocation and its release.
        asm volatile("" : : "r"(earlier.data()) : "memory");
    }
    auto captured = std::make_shared<RecordingSamples>();
    auto mutex = std::make_shared<std::mutex>();
    ASSERT_TRUE(start("", [captured, mutex](std::span<const std::int16_t> chunk) {
        std::lock_guard lock(*mutex);
        captured->insert(captured->end(), chunk.begin(), chunk.end());
    }));
    // The highest sample fed below is 3999 * 7 + 1590 = 29583, so the ramps stay within 16 bits.
    auto stream = backend->last_stream();
    // 40 s in 10 ms buffers, each different, past the 30 s reserved at the start.
    for (int buffer = 0; buffer < 4000; ++buffer)
        ASSERT_TRUE(stream->feed(ramp(160, static_cast<std::int16_t>(buffer * 7))));
    auto audio = stop();
    ASSERT_TRUE(audio);
    ASSERT_EQ(audio->samples.size(), 640'000u);
    {
        std::lock_guard lock(*mutex);
        EXPECT_TRUE(audio->samples == *captured) << "the recording differs from what was captured";
    }

    const void* storage = audio->samples.data();
    // Address and capacity are taken while the recording lives and afterwards only name a range to
    // query. Finding that range mapped first gives the later negative result its meaning.
    const std::size_t bytes = audio->samples.capacity() * sizeof(std::int16_t);
    ASSERT_TRUE(mapped(storage, bytes));
    audio.reset();
    EXPECT_FALSE(mapped(storage, bytes)) << "the recording's memory was kept after it was dropped";
}

TEST_F(AudioWorker, LevelsGoToTheHudWhileRecording) {
    ASSERT_TRUE(start(""));
    // 40 ms of real time must pass between reports; keep feeding until one comes.
    auto stream = backend->last_stream();
    std::vector<std::int16_t> loud(160);
    for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = i % 2 ? 8000 : -8000;
    // Bounded at 500 rounds of at least 2 ms, about a second, so a missing report fails the test
    // instead of hanging it.
    for (int i = 0; i < 500 && events->events().empty(); ++i) {
        ASSERT_TRUE(stream->feed(loud));
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_FALSE(events->events().empty());
    EXPECT_EQ(events->events()[0].name, "audio-level");
    EXPECT_EQ(events->events()[0].window, std::optional<std::string>("hud"));
    ASSERT_TRUE(stop());
}

// Runs without the fixture, since closing the inbox while a recording is open is itself the step
// under test.
TEST(AudioWorkerEnd, ClosingTheInboxClosesTheMicrophone) {
    auto backend = std::make_shared<FakeAudioBackend>();
    backend->devices = {fake_device("Mic")};
    backend->default_index = 0;
    auto [tx, rx] = make_channel<AudioCommand>();
    std::thread worker = start_audio_thread(backend, nullptr, std::move(rx)).value();
    auto [reply_tx, reply_rx] = make_oneshot<Result<void>>();
    tx.send(AudioCommand{AudioCommand::Start{std::move(reply_tx), "", {}}});
    ASSERT_TRUE(reply_rx.recv_for(10s).value);
    EXPECT_EQ(backend->streams_open(), 1u);
    tx.reset();
    // No Stop is sent. join() returns once the thread has ended, so the stream count read after it
    // is final.
    worker.join();
    EXPECT_EQ(backend->streams_open(), 0u);
}

}  // namespace
}  // namespace vornask
