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
constexpr const char* kNothingToReview = "没有等待确认的内容";

}  // namespace

std::uint64_t Insertion::offer_review(PendingReview review) {
    std::lock_guard lock(review_mutex_);
    review.id = ++last_review_id_;
    pending_review_ = std::move(review);
    return pending_review_->id;
}

std::optional<PendingReview> Insertion::take_pending_review(std::optional<std::uint64_t> id) {
    std::lock_guard lock(review_mutex_);
    if (id && (!pending_review_ || pending_review_->id != *id)) return std::nullopt;
    return std::exchange(pending_review_, std::nullopt);
}

Result<void> Insertion::apply_pending_review(const std::function<Settings()>& settings,
                                             const std::string& text,
                                             std::optional<std::uint64_t> id) {
    std::optional<PendingReview> review = take_pending_review(id);
    if (!review) return fail(kNothingToReview);

    const bool focused = focus_window(review->target.window);
    hud_.hide_window(PopupWindow::review);
    if (focused) {
        clock_.sleep_for(kAfterRefocus);
        const std::atomic<bool> never_cancelled{false};
        InsertOutcome outcome = insert_text(settings(), review->mode, review->method, text, "",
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
    hud_.show_for(make_hud_state(HudPhase::warn, review->mode, text, "切不回原来的窗口，结果已复制到剪贴板"),
                  kUnfocusedHudTime);
    return {};
}

Result<void> Insertion::cancel_pending_review(std::optional<std::uint64_t> id) {
    std::optional<PendingReview> review = take_pending_review(id);
    // The window may already show a newer review than the one answered.
    if (id && !review) return fail(kNothingToReview);
    // Going back to the window is a courtesy; a window that is gone stays gone.
    if (review) (void)focus_window(review->target.window);
    hud_.hide_window(PopupWindow::review);
    return {};
}

}  // namespace vornask
