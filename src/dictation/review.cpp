// The text waiting in the review window, and what confirming or cancelling
// it does.
#include "core/log.h"
#include "dictation/insertion.h"
#include "dictation/insertion_text.h"

namespace vornask {

namespace {

// The target window needs a moment to take the focus back before keys go in.
constexpr std::chrono::milliseconds kAfterRefocus{150};
constexpr std::chrono::milliseconds kUnfocusedHudTime{3500};

}  // namespace

void Insertion::offer_review(PendingReview review) {
    std::lock_guard lock(review_mutex_);
    pending_review_ = std::move(review);
}

std::optional<PendingReview> Insertion::take_pending_review() {
    std::lock_guard lock(review_mutex_);
    return std::exchange(pending_review_, std::nullopt);
}

Result<void> Insertion::apply_pending_review(const std::function<Settings()>& settings,
                                             const std::string& text) {
    std::optional<PendingReview> review = take_pending_review();
    if (!review) return fail("没有等待确认的内容");

    const bool focused = focus_window(review->target.window);
    hud_.hide_window(PopupWindow::review);
    if (focused) {
        clock_.sleep_for(kAfterRefocus);
        const std::atomic<bool> never_cancelled{false};
        InsertOutcome outcome = insert_text(settings(), review->command, review->method, text, "",
                                            std::nullopt, never_cancelled);
        if (outcome.kind == InsertOutcome::Kind::failed) return fail(outcome.error);
        return {};
    }

    log_warn("切回原程序失败，结果放到了剪贴板");
    {
        std::lock_guard lock(insertion_mutex_);
        // The last resort: nothing is left to fall back on when it fails too.
        (void)platform_.write_clipboard_text(Selection::clipboard, text_for_insertion(text), false);
    }
    hud_.show_for(make_hud_state("warn", review->command, text, "切不回原来的窗口，结果已复制到剪贴板"),
                  kUnfocusedHudTime);
    return {};
}

void Insertion::cancel_pending_review() {
    if (std::optional<PendingReview> review = take_pending_review())
        // Going back to the window is a courtesy; a window that is gone stays gone.
        (void)focus_window(review->target.window);
    hud_.hide_window(PopupWindow::review);
}

}  // namespace vornask
