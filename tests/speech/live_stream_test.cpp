// Realtime streams against the scripted loopback server: what goes over the
// wire, what comes back to the caller, and how each way of failing is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <numeric>

#include "fakes/test_ca.h"
#include "fakes/ws_server.h"
#include "account/account.h"
#include "core/background_jobs.h"
#include "net/http_client.h"
#include "speech/live_stream.h"
#include "support/recording_event_sink.h"
#include "support/wait_until.h"

namespace vornask {

// GoogleTest finds this through argument-dependent lookup when an EXPECT_EQ on two outcomes fails.
// It therefore stands directly in vornask: inside the unnamed namespace below, that lookup would
// not see it and a failure would not print in this form.
void PrintTo(const LiveOutcome& o, std::ostream* os) {
    *os << (o.recognised ? "recognised{" : "failed{") << o.message << " | " << o.text << "}";
}

namespace {

using namespace std::chrono_literals;
using fakes::FakeWsServer;
using fakes::WsConnectionLog;
using fakes::WsHandshake;
using fakes::WsScript;
using fakes::WsStep;

// The server sends the first two and the client sends the third. The tests compare kStop with the
// logged frame as text, so a change in spacing or key order on the client side fails them.
const std::string kReady = R"({"type":"ready"})";
const std::string kDone = R"({"type":"done"})";
const std::string kStop = R"({"type":"stop"})";

// The index is pasted in as raw JSON, which lets a case send a fraction, a quoted string or a
// number beyond 64-bit signed range; an empty index_json leaves the field out altogether. The text
// is pasted unescaped too, so it must not hold quotes or backslashes.
std::string final_frame(std::string_view text, std::string_view index_json) {
    std::string frame = R"({"type":"final","text":")" + std::string(text) + "\"";
    if (!index_json.empty()) frame += R"(,"index":)" + std::string(index_json);
    return frame + "}";
}
// A plain number such as final_frame("a", 0) matches this overload exactly, while a string literal
// goes to the one above.
std::string final_frame(std::string_view text, int index) { return final_frame(text, std::to_string(index)); }
std::string partial_frame(std::string_view text) {
    return R"({"type":"partial","text":")" + std::string(text) + "\"}";
}

// Samples that tell their position: the first is -20000 and each next one is 37 higher, wrapping
// at 16 bits. At position 3199 the sum is 98363, which becomes -32709. As 37 is odd, a value comes
// back only after 65536 samples, so a lost, repeated or swapped chunk changes the bytes. Passing a
// running `start` continues the ramp across chunks.
AudioChunk ramp(std::size_t n, int start = 0) {
    AudioChunk chunk(n);
    for (std::size_t i = 0; i < n; ++i) chunk[i] = static_cast<std::int16_t>((start + static_cast<int>(i)) * 37 - 20000);
    return chunk;
}

// The byte order expected on the wire, written out by hand so that it does not depend on the
// machine running the test. -20000 is 0xB1E0 and gives the bytes E0 B1.
std::string little_endian(const AudioChunk& samples) {
    std::string bytes;
    for (std::int16_t s : samples) {
        // Going through the unsigned type first keeps the sign out of the shift, so `v >> 8` is
        // the plain high byte.
        auto v = static_cast<std::uint16_t>(s);
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>(v >> 8);
    }
    return bytes;
}

// The texts the stream reported while running.
class TextLog {
public:
    // The returned callback holds `this`, so the log must outlive the stream that calls it; the
    // tests declare the log before the stream for that reason. The lock is given up before the
    // notify, so a woken waiter does not run straight into it.
    LiveTextCallback callback() {
        return [this](const std::string& text) {
            {
                std::lock_guard lock(mutex_);
                texts_.push_back(text);
            }
            shown_.notify_all();
        };
    }
    // Returns a copy made under the lock, since the stream may still be adding texts.
    std::vector<std::string> texts() const {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    // False when `text` was not shown within `limit`.
    bool wait_for(const std::string& text, std::chrono::milliseconds limit) const {
        // The predicate searches the whole list and is tested before the first sleep, so a text
        // that was shown before this call counts as well.
        std::unique_lock lock(mutex_);
        return shown_.wait_for(lock, limit, [&] {
            return std::find(texts_.begin(), texts_.end(), text) != texts_.end();
        });
    }

private:
    // Mutable because the const readers lock and wait as well.
    mutable std::mutex mutex_;
    mutable std::condition_variable shown_;
    std::vector<std::string> texts_;
};

// Members are built in the order written and destroyed in reverse: `http` exists before the
// account made from it, and the server goes first at the end. GoogleTest makes a new fixture for
// each test, so no script or connection log carries over.
class LiveStreamTest : public ::testing::Test {
protected:
    HttpClient http;
    Account account{http};

    SttEndpoint custom_endpoint(const FakeWsServer& server) const {
        SttEndpoint e;
        e.provider = SpeechProvider::custom;
        e.protocol = SpeechProtocol::stream;
        e.base_url = server.base_url() + "/v1";
        // The key is a recognisable word, so that the tests can look for it in the request target,
        // in the headers, and in error messages, where it must not appear.
        e.api_key = "sk-test-secret";
        e.timeout_secs = 5;
        return e;
    }

    // The channel name as it appears in error messages. It covers the fixture's server only; cases
    // that run a server of their own put the same text together with that server's port.
    std::string name() const { return "自定义渠道（127.0.0.1:" + std::to_string(server_.port()) + "）"; }

    LiveStream start(LiveTextCallback on_text = {}) {
        auto stream = start_live_stream(account, custom_endpoint(server_), std::move(on_text));
        EXPECT_TRUE(stream.has_value());
        return std::move(*stream);
    }

    // A stream with a task deadline and a limit for each send of its own,
    // for the cases that wait one of them out or must not meet it.
    LiveStream start_with_limits(std::chrono::milliseconds final_wait,
                                 std::chrono::milliseconds send_timeout = kLiveSendTimeout) {
        // Goes round start_live_stream, which takes no such limits, and builds the request from
        // the same endpoint. name() is passed as the label so that messages read the same as on
        // the usual path.
        auto request = build_ws_request(custom_endpoint(server_));
        EXPECT_TRUE(request.has_value());
        return spawn_live_stream(std::move(*request), std::nullopt, nullptr, name(), final_wait, {}, {},
                                 send_timeout);
    }

    WsConnectionLog only_connection() {
        // The log is read after the connection has finished, since a close frame or late audio may
        // still be on its way when the caller already has its outcome.
        EXPECT_TRUE(server_.wait_until([](const auto& logs) { return !logs.empty() && logs[0].finished; }));
        auto logs = server_.connections();
        EXPECT_EQ(logs.size(), 1u);
        // A failed EXPECT does not stop the test, so an empty log is returned rather than indexing
        // an empty list.
        return logs.empty() ? WsConnectionLog{} : logs[0];
    }

    FakeWsServer server_;
};

// Log entries that begin with "< " came from the client, and those with "> " from the server. "<
// eof" marks the end of the connection and is not a frame, so it is left out and a close frame can
// be checked as the last entry.
std::vector<std::string> client_frames(const WsConnectionLog& log) {
    std::vector<std::string> out;
    for (const auto& e : log.events)
        if (e.starts_with("< ") && e != "< eof") out.push_back(e);
    return out;
}

TEST_F(LiveStreamTest, StreamsAudioAndJoinsTheFinals) {
    // Ten chunks of 320 samples, 20 ms each at 16 kHz, make 3200 samples or 6400 bytes. The script
    // waits for 5760 of them: a last chunk of 640 bytes is below the 40 ms (1280 bytes) a frame
    // needs while running, so it may stay behind until the end marker, and waiting for all 6400
    // here could hang.
    const std::size_t total = 10 * 320;
    server_.set_script({WsHandshake::accepting(),
                        {WsStep::send_text(kReady), WsStep::await_audio_bytes(2 * total - 2 * 320),
                         WsStep::send_text(partial_frame("你")), WsStep::send_text(final_frame("你好", 0)),
                         WsStep::await_stop_frame(), WsStep::send_text(partial_frame("wor")),
                         WsStep::send_text(final_frame("world", 1)), WsStep::send_text(kDone),
                         WsStep::await_client_close()}});
    TextLog texts;
    LiveStream stream = start(texts.callback());
    AudioChunk all;
    // The first chunks may all arrive before "ready"; wait for it by watching the server.
    ASSERT_TRUE(server_.wait_until([](const auto& logs) { return !logs.empty() && !logs[0].events.empty(); }));
    for (int i = 0; i < 10; ++i) {
        AudioChunk chunk = ramp(320, i * 320);
        all.insert(all.end(), chunk.begin(), chunk.end());
        push_audio_chunk(stream, chunk);
    }
    // No end marker has been queued yet, so this shows that audio leaves while the recording still
    // runs and is not held back until the finish.
    ASSERT_TRUE(server_.wait_until(
        [&](const auto& logs) { return logs[0].audio.size() >= 2 * total - 2 * 320; }));
    LiveOutcome outcome = finish_live_stream(std::move(stream));
    EXPECT_EQ(outcome, LiveOutcome::success("你好world"));
    // Each report is the finals so far plus the current partial. The final "你好" replaces the
    // partial "你" instead of following it, and no space goes between Chinese and Latin text.
    EXPECT_EQ(texts.texts(), (std::vector<std::string>{"你", "你好", "你好wor", "你好world"}));

    WsConnectionLog log = only_connection();
    // A custom channel carries its key in the query, and so sends no Authorization header.
    EXPECT_EQ(log.target, "/v1/audio/transcriptions/stream?key=sk-test-secret&sr=16000");
    EXPECT_EQ(log.header("Authorization"), std::nullopt);
    EXPECT_EQ(log.header("Sec-WebSocket-Version"), "13");
    // Compares the joined payloads, so it holds however the chunks were grouped into frames.
    EXPECT_EQ(log.audio, little_endian(all));
    auto frames = client_frames(log);
    // Guards the `size() - 2` below, and asks for at least audio, stop and close.
    ASSERT_GE(frames.size(), 3u);
    // Audio pending when "ready" arrives and at the end marker leaves whatever
    // its size; every frame in between holds at least 40 ms.
    std::vector<std::size_t> sizes;
    // "< binary " is nine characters long; what follows is the payload size in bytes.
    for (const auto& f : frames)
        if (f.starts_with("< binary ")) sizes.push_back(std::stoul(f.substr(9)));
    ASSERT_FALSE(sizes.empty());
    // Written as `i + 1 < size` because `size - 1` on an unsigned zero would wrap round.
    for (std::size_t i = 1; i + 1 < sizes.size(); ++i) EXPECT_GE(sizes[i], 1280u) << i;
    std::size_t binaries = sizes.size();
    // Ten pushes must not become ten frames. With whole chunks the most possible is six: 640 bytes
    // first, four times 1280 between, 640 last.
    EXPECT_LT(binaries, 10u);
    EXPECT_EQ(frames[frames.size() - 2], "< text " + kStop);
    EXPECT_EQ(frames.back(), "< close 1000");
}

TEST_F(LiveStreamTest, EndMarkerBeforeReadyHoldsEverythingBackUntilReady) {
    server_.set_script({WsHandshake::accepting(),
                        {WsStep::pause_for(300ms), WsStep::send_text(kReady), WsStep::await_stop_frame(),
                         WsStep::send_text(final_frame("ok", 0)), WsStep::send_text(kDone),
                         WsStep::await_client_close()}});
    LiveStream stream = start();
    AudioChunk all;
    for (int i = 0; i < 5; ++i) {
        // Chunks of 100 to 104 samples add up to 510, or 1020 bytes. That is under the 40 ms a
        // frame needs in mid-stream, so a single frame of this size shows that the minimum does
        // not hold back what is pending at "ready".
        AudioChunk chunk = ramp(100 + i, i * 1000);
        all.insert(all.end(), chunk.begin(), chunk.end());
        push_audio_chunk(stream, chunk);
    }
    // Queues the end marker while the server is still in its pause, then blocks until the outcome.
    // The marker must not overtake the audio queued before it, nor make the stream give up on
    // "ready".
    LiveOutcome outcome = finish_live_stream(std::move(stream));
    EXPECT_EQ(outcome, LiveOutcome::success("ok"));

    WsConnectionLog log = only_connection();
    auto ready_at = std::find(log.events.begin(), log.events.end(), "> text " + kReady);
    ASSERT_NE(ready_at, log.events.end());
    // Nothing arrived before "ready"; then all audio as one frame, then the stop frame.
    for (auto it = log.events.begin(); it != ready_at; ++it) EXPECT_FALSE(it->starts_with("< ")) << *it;
    auto frames = client_frames(log);
    EXPECT_EQ(frames, (std::vector<std::string>{"< binary " + std::to_string(2 * all.size()), "< text " + kStop,
                                                "< close 1000"}));
    EXPECT_EQ(log.audio, little_endian(all));
}

TEST_F(LiveStreamTest, EndMarkerWithoutAudioSendsNoAudioFrame) {
    server_.set_script({WsHandshake::accepting(),
                        {WsStep::send_text(kReady), WsStep::await_stop_frame(), WsStep::send_text(kDone),
                         WsStep::await_client_close()}});
    LiveOutcome outcome = finish_live_stream(start());
    // "done" after the stop frame without any final is a success with empty text, not a failure.
    // The frame list also rules out an empty binary frame.
    EXPECT_EQ(outcome, LiveOutcome::success(""));
    EXPECT_EQ(client_frames(only_connection()), (std::vector<std::string>{"< text " + kStop, "< close 1000"}));
}

TEST_F(LiveStreamTest, FinalsByIndexAfterTheStopFrame) {
    struct Case {
        const char* name;
        std::vector<std::string> frames;  // sent after the stop frame, before "done"
        std::string text;
    };
    // Finals are sorted by index, and one without an index takes the number of finals held so far:
    // after index 5 the next gets 1, so "n" comes before "five". Negative indexes count as they
    // are. The fractional, huge and quoted ones sort ahead of 7 or 3, as the count 1 would; taken
    // literally, the huge one would come last. A blank final adds no second space, and on success
    // a leftover partial is dropped.
    const Case cases[] = {
        {"out of order", {final_frame("two", 2), final_frame("one", 1)}, "one two"},
        {"same index replaces", {final_frame("first", 0), final_frame("second", 0)}, "second"},
        {"no index takes the count", {final_frame("x", ""), final_frame("y", "")}, "x y"},
        {"count after a high index", {final_frame("five", 5), final_frame("n", "")}, "n five"},
        {"negative index", {final_frame("zero", 0), final_frame("minus", -1)}, "minus zero"},
        {"fractional index", {final_frame("a", 7), final_frame("b", "1.5")}, "b a"},
        {"index too large", {final_frame("a", 3), final_frame("big", "18446744073709551615")}, "big a"},
        {"index as text", {final_frame("a", 3), final_frame("s", "\"0\"")}, "s a"},
        {"blank final", {final_frame("a", 0), final_frame("  ", 1), final_frame("b", 2)}, "a b"},
        {"partial left out", {final_frame("a", 0), partial_frame("half")}, "a"},
        {"no finals", {}, ""},
        {"ignored frames", {"not json", "[1,2]", R"({"text":"no type"})", R"({"type":5,"text":"x"})",
                            R"({"type":"unknown","text":"x"})", R"({"type":"final","text":7,"index":0})",
                            final_frame("kept", 1)},
         "kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A server per case gives each one its own script and log, so a late connection of one
        // case cannot touch the next.
        FakeWsServer server;
        // Waiting for the stop frame first puts the case's frames after the end marker. A "done"
        // that came earlier would end the stream as a failure.
        std::vector<WsStep> steps = {WsStep::send_text(kReady), WsStep::await_stop_frame()};
        for (const auto& f : c.frames) steps.push_back(WsStep::send_text(f));
        steps.push_back(WsStep::send_text(kDone));
        server.set_script({WsHandshake::accepting(), steps});
        auto stream = start_live_stream(account, custom_endpoint(server), {});
        ASSERT_TRUE(stream.has_value());
        push_audio_chunk(*stream, ramp(700));
        EXPECT_EQ(finish_live_stream(std::move(*stream)), LiveOutcome::success(c.text));
    }
}

TEST_F(LiveStreamTest, ReadyInTheSamePacketAsTheHandshake) {
    // A complete text frame written by hand: 0x81 is a final text frame, and the next byte is the
    // length, 16 here, which fits the one-byte form used below 126. Glued to the handshake answer,
    // it reaches the client in the read that ends the HTTP headers. If bytes beyond the headers
    // were dropped there, the stream would wait for "ready" in vain.
    std::string ready_frame = std::string("\x81") + static_cast<char>(kReady.size()) + kReady;
    server_.set_script({WsHandshake::accepting(ready_frame),
                        {WsStep::await_stop_frame(), WsStep::send_text(final_frame("fast", 0)), WsStep::send_text(kDone)}});
    LiveStream stream = start();
    push_audio_chunk(stream, ramp(10));
    EXPECT_EQ(finish_live_stream(std::move(stream)), LiveOutcome::success("fast"));
}

TEST_F(LiveStreamTest, PingsAreAnsweredAndOtherFramesIgnored) {
    // The raw frames are a ping carrying "hi", a one-byte binary frame and a pong nobody asked
    // for. Their lengths are passed to std::string explicitly because two of them hold a zero
    // byte, at which a plain literal would be cut. Neither the binary frame nor the pong may end
    // the stream.
    server_.set_script({WsHandshake::accepting(),
                        {WsStep::send_text(kReady), WsStep::send_raw(std::string("\x89\x02hi", 4)),
                         WsStep::send_raw(std::string("\x82\x01\x00", 3)), WsStep::send_raw(std::string("\x8A\x00", 2)),
                         WsStep::await_stop_frame(), WsStep::send_text(final_frame("fine", 0)),
                         WsStep::send_text(kDone), WsStep::await_client_close()}});
    EXPECT_EQ(finish_live_stream(start()), LiveOutcome::success("fine"));
    auto frames = client_frames(only_connection());
    // Only the presence of the pong is checked, since its place among the other frames depends on
    // timing.
    EXPECT_NE(std::find(frames.begin(), frames.end(), "< pong"), frames.end());
}

TEST_F(LiveStreamTest, DoneBeforeTheEndMarkerFailsWithThePartialText) {
    server_.set_script({WsHandshake::accepting(),
                        {WsStep::send_text(kReady), WsStep::send_text(final_frame("先说", 0)),
                         WsStep::send_text(partial_frame("一半")), WsStep::send_text(kDone), WsStep::await_client_close()}});
    LiveStream stream = start();
    push_audio_chunk(stream, ramp(1000));
    // Reads the result channel directly: finish_live_stream would queue the end marker, and this
    // case needs the server's "done" to come without one. On failure the text keeps the open
    // partial, which a success leaves out.
    auto outcome = stream.results.recv_for(20s);
    ASSERT_EQ(outcome.status, RecvStatus::ok);
    EXPECT_EQ(*outcome.value, LiveOutcome::failure("服务端提前结束了实时识别", "先说一半"));
    auto frames = client_frames(only_connection());
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), "< close 1000");
    EXPECT_EQ(std::count(frames.begin(), frames.end(), "< text " + kStop), 0);
}

TEST_F(LiveStreamTest, ServerEndingsMidStream) {
    // 0x7E announces a 16-bit length and 01 00 makes it 256, but only eight payload bytes follow.
    // The explicit 4 keeps the zero byte in the string.
    const std::string mid_frame = std::string("\x81\x7E\x01\x00", 4) + "{\"type\":";  // 256 bytes announced
    struct Case {
        const char* name;
        std::vector<WsStep> ending;
        std::string message;
    };
    // A placeholder, as the real name holds the port of a server that does not exist until the
    // loop runs.
    const std::string n = "{name}";
    // Endings the server states or makes in order have messages of their own, while resets and
    // protocol errors are reported under the channel name. An error frame without a message is
    // shown as JSON with sorted keys and without line breaks. The raw frames each break one
    // WebSocket rule: opcode 3, a mask bit from the server, a control payload of 128 bytes where
    // 125 is the limit, a 64-bit length with its top bit set, and C3 followed by 28, which is no
    // UTF-8 continuation byte.
    const Case cases[] = {
        {"close frame with code and reason", {WsStep::send_close(4000, "quota exceeded")}, "连接被关闭 4000 quota exceeded"},
        {"close frame without payload", {WsStep::send_close()}, "连接被关闭"},
        {"close frame with code only", {WsStep::send_close(1001)}, "连接被关闭 1001"},
        {"hang-up without a close frame", {WsStep::drop_connection()}, "连接被服务端关闭"},
        {"hang-up in the middle of a frame", {WsStep::send_raw(mid_frame), WsStep::drop_connection()},
         "连接被服务端关闭"},
        {"reset", {WsStep::reset_connection()}, n + "的实时识别中断了：连接被断开，稍后再试"},
        {"error frame", {WsStep::send_text(R"({"type":"error","error":{"message":"音频格式不支持"}})")},
         "识别服务报错：音频格式不支持"},
        {"error frame without a message", {WsStep::send_text(R"({"type":"error","code":42})")},
         R"(识别服务报错：{"code":42,"type":"error"})"},
        {"reserved opcode", {WsStep::send_raw(std::string("\x83\x00", 2))}, n + "的实时识别中断了：未知的帧类型 0x03"},
        {"masked frame", {WsStep::send_raw(std::string("\x81\x81\x00\x00\x00\x00x", 7))},
         n + "的实时识别中断了：服务端发来的帧不应带掩码"},
        {"oversized control frame", {WsStep::send_raw(std::string("\x89\x7E\x00\x80", 4) + std::string(128, 'p'))},
         n + "的实时识别中断了：控制帧太长（128 字节）"},
        {"bad 64-bit length", {WsStep::send_raw(std::string("\x82\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10))},
         n + "的实时识别中断了：帧长度无效"},
        {"text that is not UTF-8", {WsStep::send_raw(std::string("\x81\x02\xC3\x28", 4))},
         n + "的实时识别中断了：文本消息不是合法的 UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWsServer server;
        // The 800 samples pushed below are exactly these 1600 bytes, enough for a frame without an
        // end marker. Waiting for them means that the ending meets a stream with nothing left to
        // send, so it is noticed by reading and not by a failed write.
        std::vector<WsStep> steps = {WsStep::send_text(kReady), WsStep::await_audio_bytes(1600),
                                     WsStep::send_text(final_frame("已说", 0)),
                                     WsStep::send_text(partial_frame("the rest"))};
        steps.insert(steps.end(), c.ending.begin(), c.ending.end());
        steps.push_back(WsStep::await_client_close());
        server.set_script({WsHandshake::accepting(), steps});
        auto stream = start_live_stream(account, custom_endpoint(server), {});
        ASSERT_TRUE(stream.has_value());
        push_audio_chunk(*stream, ramp(800));
        auto outcome = stream->results.recv_for(20s);
        ASSERT_EQ(outcome.status, RecvStatus::ok);
        std::string expected = c.message;
        // Six is the length of "{name}". Messages without the placeholder are compared as they
        // stand.
        if (auto at = expected.find("{name}"); at != std::string::npos)
            expected.replace(at, 6, "自定义渠道（127.0.0.1:" + std::to_string(server.port()) + "）");
        EXPECT_EQ(*outcome.value, LiveOutcome::failure(expected, "已说the rest"));
        // The key is part of the request URL, so an error text that quoted the URL would show it
        // to the user.
        EXPECT_EQ(outcome.value->message.find("sk-test-secret"), std::string::npos);
    }
}

TEST_F(LiveStreamTest, FinalsWithoutDoneRunIntoTheTasksDeadline) {
    server_.set_script({WsHandshake::accepting(),
                        {WsStep::send_text(kReady), WsStep::await_stop_frame(), WsStep::send_text(final_frame("abc", 0)),
                         WsStep::await_client_close()}});
    // The server sends its final but no "done", so the 300 ms after the end marker run out. Having
    // text does not turn this into a success; the text is handed over with the failure.
    LiveStream stream = start_with_limits(300ms);
    push_audio_chunk(stream, ramp(640));
    EXPECT_EQ(finish_live_stream(std::move(stream)), LiveOutcome::failure("等待识别结果超时", "abc"));
}

// The most a TCP socket's send buffer grows to by itself.
std::size_t largest_send_buffer() {
    std::ifstream file("/proc/sys/net/ipv4/tcp_wmem");
    std::size_t least = 0, initial = 0, most = 0;
    // The file holds three sizes, smallest, initial and largest. If it cannot be read, for
    // instance on a system without /proc, the value below stands in.
    if (file >> least >> initial >> most) return most;
    return std::size_t{4} << 20;  // the kernel's default
}

// A server that floods pings and reads nothing jams the client's sending
// side with pongs; the stream must still end at its own deadline, with the
// deadline's message, even when the end marker's stop frame cannot leave.
TEST_F(LiveStreamTest, PingFloodFromAPeerThatNeverReadsEndsAtTheDeadline) {
    // The stream's own limit after the end marker, short so that repeated runs stay quick.
    constexpr auto kFinalWait = 1s;
    // How late the deadline's outcome may be on a loaded machine. A pong or
    // stop frame written with a limit of its own (5 s) would overshoot it.
    constexpr auto kLateness = 2500ms;
    // Pings of the largest size a control frame may have, enough that their
    // pongs surely fill the client's send buffer and what the server's
    // receive buffer (never read, so it stays near its first size) takes:
    // after them every write of the client blocks.
    constexpr std::size_t kLargestPing = 125;
    // A client frame of this size has two header bytes and a four-byte masking key before its
    // payload, so each pong takes 131 bytes.
    constexpr std::size_t kPongBytes = 6 + kLargestPing;
    // The largest send buffer plus 1 MiB for the receiving side, with a quarter added as margin.
    // With a 4 MiB buffer that is 6553600 bytes, or 50027 pings. The division comes last so that
    // integer rounding costs less than one pong.
    const std::size_t jamming_pings = (largest_send_buffer() + (std::size_t{1} << 20)) * 5 / 4 / kPongBytes;
    struct Case {
        const char* name;
        bool jam_first;
        std::size_t ping_bytes;     // of the flood that goes on until the stream ends
        std::size_t audio_samples;  // pending at the end marker, so an audio frame goes first
        bool tls;
    };
    const Case cases[] = {
        {"1-byte pings, end marker at once", false, 1, 100, false},
        {"1-byte pings, audio frame on a jammed socket", true, 1, 100, false},
        {"125-byte pings, stop frame on a jammed socket", true, kLargestPing, 0, false},
        {"125-byte pings, stop frame on a jammed TLS connection", true, kLargestPing, 0, true},
    };
    // Made once and shared by the cases; only the TLS case uses it.
    const auto pki = fakes::make_test_pki({}, {"127.0.0.1"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWsServer server(c.tls ? std::optional(pki.server) : std::nullopt);
        std::vector<WsStep> steps = {WsStep::send_text(kReady)};
        if (c.jam_first) steps.push_back(WsStep::flood_pings(kLargestPing, jamming_pings));
        // This partial has two uses: it tells the test that the first flood is behind it, and it
        // is the text expected with the failure.
        steps.push_back(WsStep::send_text(partial_frame("flooded")));
        // Keeps data arriving past the deadline. A stream that looked at its deadline only when
        // there was nothing to read would not get round to it.
        steps.push_back(WsStep::flood_pings(c.ping_bytes, 0, 60s));
        server.set_script({WsHandshake::accepting(), steps});
        auto request = build_ws_request(custom_endpoint(server));
        ASSERT_TRUE(request.has_value());
        WsConnectOptions connect;
        if (c.tls) connect.extra_ca_file = pki.ca_file;
        TextLog texts;
        LiveStream stream = spawn_live_stream(std::move(*request), std::nullopt, nullptr, "S", kFinalWait,
                                              texts.callback(), connect);
        // The marker shows once every ping before it has been taken.
        const auto give_up = std::chrono::steady_clock::now() + 120s;
        // Waits in steps of 50 ms so that a stream which ends during the flood is reported with
        // its message at once, rather than after the two minutes are up.
        while (!texts.wait_for("flooded", 50ms)) {
            auto early = stream.results.try_recv();
            ASSERT_NE(early.status, RecvStatus::ok) << "ended during the flood: " << early.value->message;
            ASSERT_LT(std::chrono::steady_clock::now(), give_up)
                << "the flood never got through; the server's last step: "
                << (server.connections().empty() || server.connections()[0].events.empty()
                        ? "none"
                        : server.connections()[0].events.back());
        }
        // Without audio the stop frame is the first thing to be written after the end marker, so
        // the two kinds of blocked write are tried separately.
        if (c.audio_samples) push_audio_chunk(stream, ramp(c.audio_samples));
        // Taken before finish_live_stream, because that call queues the end marker from which the
        // limit runs. Taken afterwards, `took` could come out below the limit.
        const auto end_marker = std::chrono::steady_clock::now();
        LiveOutcome outcome = finish_live_stream(std::move(stream));
        const auto took = std::chrono::steady_clock::now() - end_marker;
        // finish_live_stream has a deadline of its own, eight seconds later and with the same
        // message but no text. The text here and the upper bound of 3.5 s below show that the
        // stream itself gave the outcome.
        EXPECT_EQ(outcome, LiveOutcome::failure("等待识别结果超时", "flooded"));
        EXPECT_GE(took, kFinalWait);
        EXPECT_LE(took, kFinalWait + kLateness);
    }
}

TEST_F(LiveStreamTest, DroppedHandleClosesTheConnection) {
    server_.set_script({WsHandshake::accepting(), {WsStep::send_text(kReady), WsStep::await_client_close()}});
    {
        LiveStream stream = start();
        push_audio_chunk(stream, ramp(2000));
        // Waits until audio has arrived, so the handle is dropped on a stream that is past "ready"
        // and not on one that is still connecting.
        ASSERT_TRUE(server_.wait_until([](const auto& logs) { return !logs.empty() && !logs[0].audio.empty(); }));
    }
    WsConnectionLog log = only_connection();
    auto frames = client_frames(log);
    // The 2000 samples leave as one frame of 4000 bytes. There is no stop frame: dropping the
    // handle gives the result up, whereas an end marker would ask the server for it.
    EXPECT_EQ(frames, (std::vector<std::string>{"< binary 4000", "< close 1000"}));
}

TEST_F(LiveStreamTest, CancellationTestEndsTheWait) {
    server_.set_script({WsHandshake::accepting(), {WsStep::send_text(kReady), WsStep::await_client_close()}});
    LiveStream stream = start();
    int asked = 0;
    // The test function is asked repeatedly during the wait. It says no once and yes the second
    // time, so the cancellation falls inside the wait and not before it.
    LiveOutcome outcome = finish_live_stream(std::move(stream), [&] { return ++asked >= 2; });
    EXPECT_EQ(outcome, live_failure("已取消"));
    // The waiter dropped the handle, which cancels the task and closes the connection.
    auto frames = client_frames(only_connection());
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), "< close 1000");
}

TEST_F(LiveStreamTest, AudioThatCannotLeaveTimesOut) {
    // Far more audio than the loopback buffers hold, to a server that stops reading.
    server_.set_script({WsHandshake::accepting(),
                        {WsStep::stall_for(300ms), WsStep::send_text(kReady), WsStep::stall_for(120s)}});
    LiveStream stream = start();
    // 12 million samples are 24 MB. They are pushed while the server holds "ready" back, so a
    // large amount is likely to be pending when sending starts.
    AudioChunk big(12'000'000, 1);
    push_audio_chunk(stream, big);
    // Generous limits: copying and masking this much audio under the
    // sanitizers on a loaded machine takes a while before the send begins.
    auto outcome = stream.results.recv_for(120s);
    ASSERT_EQ(outcome.status, RecvStatus::ok);
    // No end marker was queued, so this comes from the limit on a send and not from the wait for
    // results.
    EXPECT_EQ(*outcome.value, LiveOutcome::failure("发送音频超时，网络可能断了", ""));
}

TEST_F(LiveStreamTest, AudioCutOffMidSendEndsTheStream) {
    // Far more audio than the loopback buffers hold; once plenty of it lies
    // unread, the client is inside its send, and the server resets.
    server_.set_script({WsHandshake::accepting(),
                        {WsStep::send_text(partial_frame("说到")), WsStep::send_text(kReady),
                         WsStep::await_unread_bytes(32 * 1024), WsStep::reset_connection()}});
    // The send's own time limit also runs while these 8 MB are framed; beside
    // the whole suite and three builds (a load of 45 on 8 cores) the program's
    // 5 s ran out before the reset reached the send, which then ended as one
    // that timed out. Here the limit is only a stop for a send that never
    // learns of the reset.
    LiveStream stream = start_with_limits(live_final_wait(60), 60s);
    push_audio_chunk(stream, AudioChunk(4'000'000, 1));
    auto outcome = stream.results.recv_for(120s);
    ASSERT_EQ(outcome.status, RecvStatus::ok);
    // Only the start is compared, as the rest is the reason given for the broken send, which may
    // differ with the moment the reset is noticed.
    EXPECT_TRUE(outcome.value->message.starts_with("发送音频失败：")) << outcome.value->message;
    EXPECT_EQ(outcome.value->text, "说到");
}

TEST_F(LiveStreamTest, HandshakeRefusals) {
    struct Case {
        const char* name;
        SpeechProvider provider;
        WsHandshake handshake;
        std::string message;  // {name} stands for the channel name
    };
    // A 401 is worded by whose credential was refused, the user's key or the login. Other refusals
    // of a custom channel quote the status and the body, cut after 200 characters: of the 250
    // sent, 200 and an ellipsis remain. For the built-in channel a message found in the body is
    // shown alone. An answer that is no proper upgrade counts as a failed connect and names the
    // channel.
    const Case cases[] = {
        {"401 for a key", SpeechProvider::custom, WsHandshake::rejecting(401, R"({"error":{"message":"bad key"}})"),
         "Key 无效或没有语音权限（401）"},
        {"403 with a body", SpeechProvider::custom, WsHandshake::rejecting(403, R"({"error":"no speech"})"),
         R"(实时识别握手失败 403 Forbidden：{"error":"no speech"})"},
        {"429 with a long body", SpeechProvider::custom, WsHandshake::rejecting(429, std::string(250, 'z')),
         "实时识别握手失败 429 Too Many Requests：" + std::string(200, 'z') + "…"},
        {"401 for the login", SpeechProvider::builtin, WsHandshake::rejecting(401, ""),
         "Vornask 登录已失效，请到 设置 → 账号 重新登录"},
        {"503 for the login with a message", SpeechProvider::builtin,
         WsHandshake::rejecting(503, R"({"error":{"message":"服务维护中"}})"), "服务维护中"},
        {"wrong accept value", SpeechProvider::custom, WsHandshake::wrong_key(),
         "连接{name}失败：服务端回应的 Sec-WebSocket-Accept 不匹配"},
        {"not HTTP at all", SpeechProvider::custom, WsHandshake::raw_answer("SSH-2.0-OpenSSH\r\n\r\n"),
         "连接{name}失败：服务端的回应不是 HTTP/1.1"},
        {"hang-up before answering", SpeechProvider::custom, WsHandshake::raw_answer(""), "连接{name}失败：连接已经关闭"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWsServer server;
        WsScript script{c.handshake, {}};
        // Picks its case by name, so renaming that entry in the table means changing this string
        // too. The empty answer alone would leave the connection open; the extra step hangs up.
        if (std::string(c.name) == "hang-up before answering") script.steps = {WsStep::drop_connection()};
        server.set_script(script);
        SttEndpoint e = custom_endpoint(server);
        e.provider = c.provider;
        // The built-in channel is named without an address, although it too connects to the
        // loopback server here.
        std::string channel = c.provider == SpeechProvider::builtin ? "内置渠道" : "自定义渠道（127.0.0.1:" + std::to_string(server.port()) + "）";
        std::string expected = c.message;
        if (auto at = expected.find("{name}"); at != std::string::npos) expected.replace(at, 6, channel);
        auto stream = start_live_stream(account, e, {});
        ASSERT_TRUE(stream.has_value());
        EXPECT_EQ(finish_live_stream(std::move(*stream)), live_failure(expected));
        auto logs = server.connections();
        // One connection exactly: a refused handshake is not tried again.
        ASSERT_EQ(logs.size(), 1u);
        if (c.provider == SpeechProvider::builtin) {
            // The built-in channel sends the credential as a bearer token and leaves it out of the
            // query, the reverse of a custom channel.
            EXPECT_EQ(logs[0].header("Authorization"), "Bearer sk-test-secret");
            EXPECT_EQ(logs[0].target, "/v1/audio/transcriptions/stream?sr=16000");
        }
    }
}

TEST_F(LiveStreamTest, RefusedConnection) {
    SttEndpoint e = custom_endpoint(server_);
    // Read while the server is up. Once it has stopped nothing listens on that port, so the system
    // refuses the connection at once and no timeout is involved.
    std::uint16_t port = server_.port();
    server_.stop();
    auto stream = start_live_stream(account, e, {});
    ASSERT_TRUE(stream.has_value());
    EXPECT_EQ(finish_live_stream(std::move(*stream)),
              live_failure("连接自定义渠道（127.0.0.1:" + std::to_string(port) + "）失败：连接被拒绝，服务可能没启动或端口不对"));
}

TEST_F(LiveStreamTest, ServerThatNeverAnswersFailsAfterTheConnectBudget) {
    server_.set_script({WsHandshake::never_answering(), {}});
    LiveStream stream = start();
    push_audio_chunk(stream, ramp(320));
    // The end marker is queued while the stream is still connecting. The message must name the
    // connect as the part that timed out, not the wait for a result, and the queued audio must not
    // change that.
    EXPECT_EQ(finish_live_stream(std::move(stream)), live_failure("连接" + name() + "失败：连接超时，检查一下网络"));
}

// A stream given up while it still connects (the run it belongs to was
// cancelled or dropped by a quit) ends then, not when its connect budget
// runs out: its threads, which the quit waits for, are gone although the
// server never answers, in plain text or in TLS.
TEST(LiveStreamGivenUp, WhileConnectingItEndsAtOnce) {
    auto pki = fakes::make_test_pki({"localhost"}, {"127.0.0.1"});
    struct Case {
        const char* name;
        bool tls;
    } cases[] = {{"waiting for the answer to its opening request", false}, {"in the TLS handshake", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With an identity the silent server leaves the client inside the TLS handshake; without
        // one the client has sent its request and waits for the answer. These are two different
        // blocking points, and giving up must wake both.
        FakeWsServer server(c.tls ? std::optional(pki.server) : std::nullopt);
        server.set_script({WsHandshake::never_answering(), {}});
        SttEndpoint e;
        e.provider = SpeechProvider::custom;
        e.base_url = server.base_url() + "/v1";
        e.api_key = "k";
        auto request = build_ws_request(e);
        ASSERT_TRUE(request.has_value());
        WsConnectOptions connect;
        connect.timeout = 1h;  // only giving the stream up ends the connect
        connect.extra_ca_file = pki.ca_file;
        {
            LiveStream stream = spawn_live_stream(std::move(*request), std::nullopt, nullptr, "S", 5s, {}, connect);
            push_audio_chunk(stream, ramp(320));
            // The stream must be in the middle of connecting when the scope ends. Dropped earlier,
            // it might end before it had opened a connection, and the case would show nothing.
            ASSERT_TRUE(wait_until([&] { return !server.connections().empty(); }, 20s));
        }
        // Only a limit against a hang, never the verdict.
        EXPECT_TRUE(program_jobs().wait_until(std::chrono::steady_clock::now() + 20s))
            << "the stream went on connecting";
        // A stream that went on is freed by the server's end, so the test can.
        server.stop();
        EXPECT_TRUE(program_jobs().wait_until(std::chrono::steady_clock::now() + 20s));
    }
}

TEST_F(LiveStreamTest, UnresolvableHostName) {
    // Names under .invalid resolve nowhere, by rule.
    SttEndpoint e = custom_endpoint(server_);
    // Replaces the loopback address from the helper. The name in the message follows this URL and
    // has no port, as the URL gives none.
    e.base_url = "http://stt.invalid/v1";
    auto stream = start_live_stream(account, e, {});
    ASSERT_TRUE(stream.has_value());
    EXPECT_EQ(finish_live_stream(std::move(*stream)),
              live_failure("连接自定义渠道（stt.invalid）失败：找不到这个地址（域名解析失败），检查地址或网络"));
    EXPECT_TRUE(server_.connections().empty());
}

TEST_F(LiveStreamTest, EachAddressOfANameIsTriedInTurn) {
    // Set once for the three cases: the server plays the script from the start for each
    // connection, and the last case does not reach it.
    server_.set_script({WsHandshake::accepting(),
                        {WsStep::send_text(kReady), WsStep::await_stop_frame(),
                         WsStep::send_text(final_frame("reached", 0)), WsStep::send_text(kDone)}});
    // The loopback server listens on 127.0.0.1 only; ::1 refuses.
    struct Case {
        const char* label;
        std::vector<std::string> addresses;
        LiveOutcome expected;
    } cases[] = {
        {"IPv6 first, refused", {"::1", "127.0.0.1"}, LiveOutcome::success("reached")},
        {"IPv4 first", {"127.0.0.1", "::1"}, LiveOutcome::success("reached")},
        {"only the refusing one", {"::1"}, live_failure("连接S失败：连接被拒绝，服务可能没启动或端口不对")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SttEndpoint e = custom_endpoint(server_);
        e.base_url = "http://stt.test:" + std::to_string(server_.port()) + "/v1";
        auto request = build_ws_request(e);
        ASSERT_TRUE(request.has_value());
        WsConnectOptions connect;
        std::vector<std::string> asked;
        // Takes the place of the name lookup, so the order of addresses is fixed and no resolver
        // is needed. It captures `asked` by reference, which is read again only after
        // finish_live_stream has returned.
        connect.test_addresses = [&](const std::string& host) {
            asked.push_back(host);
            return c.addresses;
        };
        LiveStream stream = spawn_live_stream(std::move(*request), std::nullopt, nullptr, "S", 5s, {}, connect);
        push_audio_chunk(stream, ramp(640));
        EXPECT_EQ(finish_live_stream(std::move(stream)), c.expected);
        // One entry means the name was looked up once and the addresses were then tried from that
        // single answer.
        EXPECT_EQ(asked, std::vector<std::string>{"stt.test"});
    }
}

TEST(LiveStreamWaiter, TaskGoneWithoutAnOutcome) {
    auto [outcome_tx, outcome_rx] = make_channel<LiveOutcome>();
    auto [audio_tx, audio_rx] = make_channel<AudioItem>();
    // Put together by hand from two channels, so the waiter is tested without a task, a thread or
    // a socket. The test keeps the far ends: it plays the task through `outcome_tx` and sees what
    // was queued through `audio_rx`.
    LiveStream stream{std::move(outcome_rx), 5s, std::move(audio_tx)};
    // Dropping the sender without sending is what a task that died would look like. The waiter
    // must notice this at once and not sit out its five seconds.
    outcome_tx.reset();
    EXPECT_EQ(finish_live_stream(std::move(stream)), live_failure("实时识别意外结束"));
    // The end marker was queued for the task before the wait began.
    auto item = audio_rx.try_recv();
    ASSERT_EQ(item.status, RecvStatus::ok);
    // The first has_value is the channel's item, present here; the item itself is empty, and an
    // empty item is the end marker.
    EXPECT_FALSE(item.value->has_value());
}

TEST(LiveStreamWaiter, OwnDeadlineIsEightSecondsAfterFinalWait) {
    // A clock that moves one second at each reading: the waiter must give up
    // at the first reading at or past final_wait + 8 s, and not before. It
    // polls without waiting, so only this clock's time passes.
    struct Case {
        std::chrono::milliseconds final_wait;
        std::size_t readings;  // the one that sets the deadline included
    } cases[] = {{0ms, 9}, {5s, 14}, {2500ms, 12}};
    for (const auto& c : cases) {
        // The sender stays alive through the wait. If it were gone, the waiter would report a task
        // that ended unexpectedly instead of a timeout.
        auto [outcome_tx, outcome_rx] = make_channel<LiveOutcome>();
        auto [audio_tx, audio_rx] = make_channel<AudioItem>();
        LiveStream stream{std::move(outcome_rx), c.final_wait, std::move(audio_tx)};
        const auto start = std::chrono::steady_clock::time_point{} + 1000s;
        std::vector<std::chrono::steady_clock::time_point> readings;
        auto clock = [&] {
            // The size is read before the new entry goes in, so the first reading is exactly
            // `start`.
            readings.push_back(start + std::chrono::seconds(readings.size()));
            return readings.back();
        };
        EXPECT_EQ(finish_live_stream(std::move(stream), {}, clock, 0ms), live_failure("等待识别结果超时"))
            << c.final_wait.count();
        EXPECT_EQ(readings.size(), c.readings) << c.final_wait.count();
        // Giving up drops the receiving end, by which a task still at work can tell that nobody
        // waits for its result.
        EXPECT_FALSE(outcome_tx.receiver_alive());
    }
}

TEST(HudTranscript, RunningTextGoesToEveryWindowAsAJsonString) {
    RecordingEventSink sink;
    auto callback = hud_transcript_callback(sink);
    callback("你好 \"world\"");
    callback("");
    // The payload is JSON, so the inner quotes come out escaped and the outer ones belong to it.
    // An empty text is passed on as an empty JSON string and not skipped.
    EXPECT_EQ(sink.events(), (std::vector<RecordedEvent>{{"hud-transcript", R"("你好 \"world\"")", std::nullopt},
                                                         {"hud-transcript", R"("")", std::nullopt}}));
}

class LiveStreamTlsTest : public ::testing::Test {
protected:
    // A custom channel at https://<host>:<port>/v1.
    static SttEndpoint secure_endpoint(const std::string& host, std::uint16_t port) {
        SttEndpoint e;
        e.provider = SpeechProvider::custom;
        e.base_url = "https://" + host + ":" + std::to_string(port) + "/v1";
        e.api_key = "k";
        return e;
    }
};

TEST_F(LiveStreamTlsTest, VerifiedAgainstTheTestAuthority) {
    // The certificate lists one DNS name and one IP address. The loop connects by both, because
    // they are matched against different kinds of entries in it.
    auto pki = fakes::make_test_pki({"localhost"}, {"127.0.0.1"});
    FakeWsServer server(pki.server);
    server.set_script({WsHandshake::accepting(),
                       {WsStep::send_text(kReady), WsStep::await_stop_frame(), WsStep::send_text(final_frame("secure", 0)),
                        WsStep::send_text(kDone)}});
    // The test authority is given to the client here alone; the stream gets it by way of the
    // account.
    HttpClient http(pki.ca_file);
    Account account(http);
    for (std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        auto stream = start_live_stream(account, secure_endpoint(host, server.port()), {});
        ASSERT_TRUE(stream.has_value());
        push_audio_chunk(*stream, ramp(1000));
        EXPECT_EQ(finish_live_stream(std::move(*stream)), LiveOutcome::success("secure"));
    }
}

TEST_F(LiveStreamTlsTest, BrokenTlsMidStreamEndsWithThePartialText) {
    auto pki = fakes::make_test_pki({"localhost"}, {"127.0.0.1"});
    FakeWsServer server(pki.server);
    // The final is sent inside TLS and the next bytes go straight to the socket beneath it. The
    // client's TLS layer fails on those, and the text received before must still reach the caller.
    server.set_script({WsHandshake::accepting(),
                       {WsStep::send_text(kReady), WsStep::await_audio_bytes(1600),
                        WsStep::send_text(final_frame("已说", 0)),
                        WsStep::send_outside_tls("this is no TLS record at all"),
                        WsStep::await_client_close()}});
    HttpClient http(pki.ca_file);
    Account account(http);
    auto stream = start_live_stream(account, secure_endpoint("127.0.0.1", server.port()), {});
    ASSERT_TRUE(stream.has_value());
    push_audio_chunk(*stream, ramp(800));
    auto outcome = stream->results.recv_for(20s);
    ASSERT_EQ(outcome.status, RecvStatus::ok);
    EXPECT_EQ(*outcome.value,
              LiveOutcome::failure("自定义渠道（127.0.0.1:" + std::to_string(server.port()) +
                                       "）的实时识别中断了：安全连接失败（证书或 TLS 有问题）",
                                   "已说"));
}

TEST_F(LiveStreamTlsTest, UntrustedOrMismatchedCertificatesAreRefused) {
    auto trusted_elsewhere = fakes::make_test_pki({"other.example"}, {});
    auto untrusted = fakes::make_test_pki({"localhost"}, {"127.0.0.1"});
    struct Case {
        const char* name;
        fakes::TlsIdentity identity;
        std::string ca_file;
    };
    const Case cases[] = {
        {"authority unknown", untrusted.server, ""},
        {"name not in the certificate", trusted_elsewhere.server, trusted_elsewhere.ca_file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWsServer server(c.identity);
        server.set_script({WsHandshake::accepting(), {WsStep::send_text(kReady)}});
        HttpClient http(c.ca_file);
        Account account(http);
        auto stream = start_live_stream(account, secure_endpoint("127.0.0.1", server.port()), {});
        ASSERT_TRUE(stream.has_value());
        EXPECT_EQ(finish_live_stream(std::move(*stream)),
                  live_failure("连接自定义渠道（127.0.0.1:" + std::to_string(server.port()) +
                               "）失败：安全连接失败（证书或 TLS 有问题）"));
        // The upgrade request, with its key, never went out.
        for (const auto& log : server.connections()) EXPECT_EQ(log.request_head, "");
    }
}

}  // namespace
}  // namespace vornask
