/*
 * Exercises two ways for threads to hand values over: a queue with many senders and one receiver,
 * and a oneshot for a single value. Each end learns when the other is gone: a send then reports
 * failure, and a receive reports the close, but only once the queued values are out.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/channel.h"
#include "core/oneshot.h"

namespace vornask {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderFromManyProducers) {
    auto [tx, rx] = make_channel<int>();
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([tx = tx, p] {
            // Producer and index share one number: 2037 is index 37 of producer 2, split again
            // below by / 1000 and % 1000. Order is checked only within a producer.
            for (int i = 0; i < 100; ++i) tx.send(p * 1000 + i);
        });
    // Without this the original sender would keep the channel open and the last recv() would never
    // return.
    tx.reset();
    for (auto& t : producers) t.join();
    int last[4] = {-1, -1, -1, -1};
    int count = 0;
    while (auto v = rx.recv()) {
        int p = *v / 1000, i = *v % 1000;
        EXPECT_GT(i, last[p]);
        last[p] = i;
        ++count;
    }
    EXPECT_EQ(count, 400);
}

TEST(Channel, DeadlineReceiveTimesOutThenSeesClose) {
    auto [tx, rx] = make_channel<int>();
    auto r = rx.recv_for(20ms);
    EXPECT_EQ(r.status, RecvStatus::timeout);
    tx.send(7);
    tx.reset();
    // The sender is already gone, yet the queued 7 comes out before the close is reported.
    r = rx.recv_for(20ms);
    ASSERT_EQ(r.status, RecvStatus::ok);
    EXPECT_EQ(*r.value, 7);
    EXPECT_EQ(rx.recv_for(20ms).status, RecvStatus::closed);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_TRUE(tx.send(1));
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send(2));
    EXPECT_FALSE(tx.receiver_alive());
}

TEST(Channel, AWeakSenderNeitherKeepsTheChannelOpenNorReopensIt) {
    auto [tx, rx] = make_channel<int>();
    WeakSender<int> weak(tx);
    {
        auto made = weak.lock();
        ASSERT_TRUE(made);
        tx.reset();
        // A sender made from it counts like any other.
        EXPECT_EQ(rx.try_recv().status, RecvStatus::timeout);
        EXPECT_TRUE(made->send(7));
    }
    EXPECT_EQ(*rx.try_recv().value, 7);
    EXPECT_EQ(rx.try_recv().status, RecvStatus::closed);
    EXPECT_FALSE(weak.lock());
}

TEST(Oneshot, SenderLearnsTheReceiverGaveUp) {
    auto [tx, rx] = make_oneshot<std::string>();
    EXPECT_EQ(rx.recv_for(10ms).status, RecvStatus::timeout);
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.receiver_alive());
    // A send that fails gives the value back instead of losing it.
    auto back = tx.send("microphone");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, "microphone");
}

TEST(Oneshot, ReceiverSeesValueOrDroppedSender) {
    {
        auto [tx, rx] = make_oneshot<int>();
        std::thread t([tx = std::move(tx)]() mutable { tx.send(42); });
        EXPECT_EQ(rx.recv(), 42);
        t.join();
    }
    {
        auto [tx, rx] = make_oneshot<int>();
        { auto gone = std::move(tx); }
        EXPECT_EQ(rx.recv(), std::nullopt);
    }
}

}  // namespace
}  // namespace vornask
