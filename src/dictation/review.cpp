#include "dictation/review.h"

#include "core/log.h"
#include "dictation/insertion_text.h"

namespace vornask {

namespace {

// The target window needs a moment to take the focus back before keys go in.
constexpr std::chrono::milliseconds kAfterRefocus{150};
constexpr std::chrono::milliseconds kUnfocusedHudTime{3500};
constexpr const char* kNothingToReview = "没有等待确认的内容";

}  // namespace

std::uint64_t ReviewSlot::offer(PendingReview review) {
    std::lock_guard lock(mutex_);
    review.id = ++last_id_;
    pending_ = std::move(review);
    return pending_->id;
}

std::optional<PendingReview> ReviewSlot::take(std::optional<std::uint64_t> id) {
    std::lock_guard lock(mutex_);
    if (id && (!pending_ || pending_->id != *id)) return std::nullopt;
    return std::exchange(pending_, std::nullopt);
}

Result<void> ReviewSlot::apply(const std::function<Settings()>& settings, const std::string& text,
                               std::optional<std::uint64_t> id) {
    std::optional<PendingReview> review = take(id);
    if (!review) return fail(kNothingToReview);

    const bool focused = foreground_.focus(review->target.window);
    hud_.hide_window(PopupWindow::review);
    if (focused) {
        clock_.sleep_for(kAfterRefocus);
        const std::atomic<bool> never_cancelled{false};
        InsertOutcome outcome = inserter_.insert_text(settings(), review->mode, review->method, text, "",
                                                      std::nullopt, never_cancelled);
        if (outcome.kind == InsertOutcome::Kind::failed) return fail(outcome.error);
        return {};
    }

    log_warn("切回原程序失败，结果放到了剪贴板");
    // The last resort: nothing is left to fall back on when it fails too.
    (void)inserter_.leave_on_clipboard(text_for_insertion(text));
    hud_.show_for(make_hud_state(HudPhase::warn, review->mode, text, "切不回原来的窗口，结果已复制到剪贴板"),
                  kUnfocusedHudTime);
    return {};
}

Result<void> ReviewSlot::cancel(std::optional<std::uint64_t> id) {
    std::optional<PendingReview> review = take(id);
    // The window may already show a newer review than the one answered.
    if (id && !review) return fail(kNothingToReview);
    // Going back to the window is a courtesy; a window that is gone stays gone.
    if (review) (void)foreground_.focus(review->target.window);
    hud_.hide_window(PopupWindow::review);
    return {};
}

}  // namespace vornask
