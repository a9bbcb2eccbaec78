#include "dictation/clipboard_work.h"

#include "core/log.h"

namespace vornask {

namespace {

constexpr std::chrono::milliseconds kModifierWait{1000};
constexpr std::chrono::milliseconds kModifierPoll{15};

}  // namespace

void ClipboardWork::Turn::wait_modifiers_released() {
    Clock& time = clock();
    const DictationInstant deadline = time.now() + kModifierWait;
    while (time.now() < deadline && platform().modifiers_down()) time.sleep_for(kModifierPoll);
}

SnapshotOutcome ClipboardWork::Turn::take_snapshot(Selection which, const std::atomic<bool>& cancel) {
    SnapshotOutcome outcome = platform().snapshot_clipboard(which, kClipboardSnapshotBudget, cancel);
    if (outcome.kind == SnapshotOutcome::Kind::saved || cancel.load()) return outcome;
    if (outcome.kind == SnapshotOutcome::Kind::too_large)
        log_warn("剪贴板里的内容太大，这次输入后不恢复原剪贴板");
    // Without every format it offered, a copy put back would replace the
    // user's clipboard with a part of it; it goes as an unreadable one does.
    if (outcome.kind == SnapshotOutcome::Kind::incomplete)
        log_warn("剪贴板没能完整读出，这次输入后不恢复原剪贴板");
    outcome.snapshot.reset();
    return outcome;
}

void ClipboardWork::Turn::restore_or_warn(Selection which, const ClipboardSnapshot& snapshot) {
    if (auto restored = platform().restore_clipboard(which, snapshot); !restored)
        log_warn("恢复原剪贴板失败：" + restored.error());
}

}  // namespace vornask
