// How the controller's requests to the "audio" thread end when that thread
// answers, fails, stays silent or is gone.
#include "dictation/audio_link.h"

#include <gtest/gtest.h>

#include <thread>

namespace vornask {
namespace {

using namespace std::chrono_literals;
using Kind = AudioStartOutcome::Kind;

// A stand-in audio thread that answers each command with `answer`.
template <class Answer>
std::thread answering(Receiver<AudioCommand>& rx, Answer answer) {
    // The thread keeps a reference to rx, which must outlive it. The loop ends when recv returns
    // nothing, once the senders are gone.
    return std::thread([&rx, answer] {
        while (auto command = rx.recv()) answer(*command);
    });
}

TEST(AudioLink, StartAnswers) {
    auto [tx, rx] = make_channel<AudioCommand>();
    std::thread worker = answering(rx, [](AudioCommand& c) {
        auto& start = std::get<AudioCommand::Start>(c.command);
        if (start.device == "坏的") (void)start.reply.send(fail("麦克风打不开"));
        else if (start.device == "哑的") return;  // drops the reply unanswered
        else (void)start.reply.send(Result<void>{});
    });
    {
        // The link lives in its own block so that it is gone, and tx reset, before the join. With
        // a sender left, the worker would keep waiting in recv and the join would never return.
        AudioLink link(tx, 10s);
        auto opened = link.start("", {});
        EXPECT_EQ(opened.kind, Kind::opened);
        auto failed = link.start("坏的", {});
        EXPECT_EQ(failed.kind, Kind::failed);
        EXPECT_EQ(failed.error, "麦克风打不开");
        EXPECT_EQ(link.start("哑的", {}).kind, Kind::no_reply);
    }
    tx.reset();
    worker.join();
}

TEST(AudioLink, ASilentThreadRunsOutTheWait) {
    auto [tx, rx] = make_channel<AudioCommand>();
    // The receiver stays alive but nobody reads it, so both requests are sent and then run out
    // their 20 ms.
    AudioLink link(tx, 20ms);
    EXPECT_EQ(link.start("", {}).kind, Kind::no_reply);
    EXPECT_FALSE(link.stop());
    // Both requests did reach it.
    EXPECT_EQ(rx.try_recv().status, RecvStatus::ok);
    EXPECT_EQ(rx.try_recv().status, RecvStatus::ok);
}

TEST(AudioLink, AGoneThreadIsToldApart) {
    auto [tx, rx] = make_channel<AudioCommand>();
    { auto gone = std::move(rx); }
    // With the receiver destroyed the request cannot even be sent, which start reports as unsent
    // rather than no_reply. An empty result from stop covers both cases.
    AudioLink link(tx, 10s);
    EXPECT_EQ(link.start("", {}).kind, Kind::unsent);
    EXPECT_FALSE(link.stop());
    link.stop_unanswered();
}

TEST(AudioLink, StopHandsBackTheRecordingAndUnansweredStopsAskNothing) {
    auto [tx, rx] = make_channel<AudioCommand>();
    std::atomic<int> undeliverable{0};
    std::thread worker = answering(rx, [&undeliverable](AudioCommand& c) {
        auto& stop = std::get<AudioCommand::Stop>(c.command);
        // The send yields a true value when nobody takes the reply. The awaited stop takes its
        // recording; stop_unanswered does not, hence the count of 1.
        if (stop.reply.send(RecordedAudio{{1, 2}, "mic", std::nullopt})) ++undeliverable;
    });
    {
        AudioLink link(tx, 10s);
        auto audio = link.stop();
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->samples, (RecordingSamples{1, 2}));
        link.stop_unanswered();
    }
    tx.reset();
    worker.join();
    // Read after the join, when the worker has handled both commands.
    EXPECT_EQ(undeliverable.load(), 1);
}

}  // namespace
}  // namespace vornask
