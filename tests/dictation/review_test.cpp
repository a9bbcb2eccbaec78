/*
 * Puts a pending review into the slot and then applies, cancels or replaces it, checking what
 * reaches the scripted platform, the HUD and the log. An apply takes the waiting review out, goes
 * back to its stored target window and inserts the edited text there with the stored method and
 * mode. When that window can't be focused, the text goes to the clipboard instead. The slot holds
 * one review at a time, so an apply needs an earlier offer that was neither cancelled nor already
 * taken.
 */
#include <gtest/gtest.h>

#include "desk.h"

namespace vornask {
namespace {

using namespace std::chrono_literals;
using Actions = std::vector<std::string>;

struct ReviewDesk : Desk {
    PendingReview review{{"gedit", 4242, 0x3c00007}, InsertMethod::type, RecordingMode::command};
    Result<void> apply(const std::string& text) {
        return review_slot.apply([this] { return settings; }, text);
    }
};

TEST(ReviewApply, GoesBackToTheTargetAndInsertsWithTheStoredMethodAndMode) {
    ReviewDesk desk;
    desk.review_slot.offer(desk.review);
    ASSERT_TRUE(desk.apply("改过的\n文字"));
    EXPECT_EQ(desk.platform.focus_requests, std::vector<WindowId>{0x3c00007});
    EXPECT_EQ(desk.hud_platform.hidden, std::vector<PopupWindow>{PopupWindow::review});
    EXPECT_EQ(desk.clock.sleeps.front(), 150ms);
    EXPECT_EQ(desk.platform.received, "改过的\n文字");
    // One chunk of six characters: three, the line break and two more. The same text is 16 bytes
    // in UTF-8, so a count of bytes would fail here.
    EXPECT_EQ(desk.platform.typed_chunks, std::vector<std::size_t>{6});
    EXPECT_EQ(desk.hud_states(),
              (std::vector<HudShown>{{"done", "command", "改过的\n文字", "已输入", "", ""}}));
    // The apply used the review up, so the same text can't be inserted twice.
    EXPECT_FALSE(desk.review_slot.take());
}

TEST(ReviewApply, ATargetThatCannotBeFocusedGetsTheTextOnTheClipboard) {
    ReviewDesk desk;
    desk.platform.focus_works = false;
    desk.review_slot.offer(desk.review);
    ASSERT_TRUE(desk.apply("文字"));
    EXPECT_EQ(desk.hud_platform.hidden, std::vector<PopupWindow>{PopupWindow::review});
    // The exact list also proves that no earlier clipboard content is saved or restored; a restore
    // would wipe out the text the user still has to paste.
    EXPECT_EQ(desk.platform.actions, (Actions{"write clipboard \"文字\""}));
    EXPECT_EQ(desk.platform.received, "");
    EXPECT_EQ(desk.log.messages(), (Actions{"[WARN] 切回原程序失败，结果放到了剪贴板"}));
    EXPECT_EQ(desk.hud_states(),
              (std::vector<HudShown>{{"warn", "command", "文字", "切不回原来的窗口，结果已复制到剪贴板", "", ""}}));
    EXPECT_TRUE(desk.hidden_after(3500ms));
}

TEST(ReviewApply, AWindowThatIsGoneCountsAsUnfocusable) {
    ReviewDesk desk;
    // An empty target leaves no window to ask for, so the fallback is reached without a focus
    // request.
    desk.review.target = {};
    desk.review_slot.offer(desk.review);
    ASSERT_TRUE(desk.apply("文字"));
    EXPECT_TRUE(desk.platform.focus_requests.empty());
    EXPECT_EQ(desk.platform.board_text(Selection::clipboard), "文字");
}

TEST(ReviewApply, TheInsertionsFailureIsTheAnswer) {
    ReviewDesk desk;
    desk.platform.type_error = kTypingBlockedMessage;
    desk.review_slot.offer(desk.review);
    auto applied = desk.apply("文字");
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), kTypingBlockedMessage);
}

TEST(ReviewApply, NothingWaitingAfterACancelOrASecondApply) {
    ReviewDesk desk;
    auto applied = desk.apply("x");
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), "没有等待确认的内容");

    desk.review_slot.offer(desk.review);
    EXPECT_TRUE(desk.review_slot.cancel());
    applied = desk.apply("x");
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), "没有等待确认的内容");
    EXPECT_EQ(desk.platform.received, "");
}

TEST(ReviewCancel, ReturnsToTheTargetAndHidesTheReviewWindowEvenWithNothingWaiting) {
    ReviewDesk desk;
    desk.review_slot.offer(desk.review);
    EXPECT_TRUE(desk.review_slot.cancel());
    EXPECT_TRUE(desk.review_slot.cancel());
    // One focus request for two cancels: the second finds no review and so has no target, yet it
    // still hides the window.
    EXPECT_EQ(desk.platform.focus_requests, std::vector<WindowId>{0x3c00007});
    EXPECT_EQ(desk.hud_platform.hidden,
              (std::vector<PopupWindow>{PopupWindow::review, PopupWindow::review}));
    EXPECT_TRUE(desk.events.events().empty());
}

TEST(ReviewSlot, ANewOfferReplacesTheOneWaiting) {
    ReviewDesk desk;
    desk.review_slot.offer(desk.review);
    PendingReview newer{{"code", 7, 0x500001}, InsertMethod::paste, RecordingMode::dictation};
    EXPECT_EQ(desk.review_slot.offer(newer), 2u);
    // The slot numbers its offers, the second getting 2, so the expected value needs that id
    // before the comparison.
    newer.id = 2;
    EXPECT_EQ(desk.review_slot.take(), newer);
    EXPECT_EQ(desk.review_slot.take(), std::nullopt);
}

}  // namespace
}  // namespace vornask
