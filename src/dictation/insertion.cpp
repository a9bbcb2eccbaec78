#include "dictation/insertion.h"

#include <algorithm>
#include <limits>

#include "core/log.h"
#include "dictation/cues.h"
#include "dictation/insertion_text.h"
#include "dictation/terminals.h"

namespace vornask {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kModifierWait{1000};
constexpr milliseconds kModifierPoll{15};
constexpr milliseconds kBeforeChord{20};
// 64 key events per call: a press and a release for each character.
constexpr std::size_t kTypingChunkChars = 32;
constexpr milliseconds kAfterTypingChunk{4};

constexpr milliseconds kElevatedHudTime{4000};
constexpr milliseconds kRawHudTime{3400};
constexpr milliseconds kDoneHudTime{1400};
constexpr milliseconds kFailureHudTime{3000};

milliseconds saturating_ms(std::uint64_t ms) {
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<milliseconds::rep>::max());
    return milliseconds(static_cast<milliseconds::rep>(std::min(ms, most)));
}

}  // namespace

Insertion::Insertion(InsertionPlatform& platform, Clock& clock, Hud& hud, CuePlayer& cues)
    : platform_(platform), clock_(clock), hud_(hud), cues_(cues) {}

ForegroundTarget Insertion::foreground_target() { return platform_.foreground_target(); }

bool Insertion::focus_window(WindowId window) {
    return window != 0 && platform_.focus_window(window);
}

bool Insertion::own_process_elevated() {
    return platform_.process_elevation(platform_.own_pid()) == 1;
}

bool Insertion::target_is_elevated(const ForegroundTarget& target) {
    // A target whose elevation cannot be read counts as elevated.
    return target.pid != 0 && !own_process_elevated() &&
           platform_.process_elevation(target.pid) != 0;
}

void Insertion::wait_modifiers_released() {
    // Keys the user still holds would turn our chord or characters into
    // other shortcuts; after a second the insertion goes ahead regardless.
    const DictationInstant deadline = clock_.now() + kModifierWait;
    while (clock_.now() < deadline && platform_.modifiers_down()) clock_.sleep_for(kModifierPoll);
}

std::unique_ptr<ClipboardSnapshot> Insertion::take_snapshot(Selection which) {
    SnapshotOutcome outcome = platform_.snapshot_clipboard(which, kClipboardSnapshotBudget);
    if (outcome.kind == SnapshotOutcome::Kind::too_large)
        log_warn("剪贴板里的内容太大，这次输入后不恢复原剪贴板");
    // Without every format it offered, a copy put back would replace the
    // user's clipboard with a part of it; it goes as an unreadable one does.
    if (outcome.kind == SnapshotOutcome::Kind::incomplete)
        log_warn("剪贴板没能完整读出，这次输入后不恢复原剪贴板");
    if (outcome.kind != SnapshotOutcome::Kind::saved) return nullptr;
    return std::move(outcome.snapshot);
}

void Insertion::restore_or_warn(Selection which, const ClipboardSnapshot& snapshot) {
    if (auto restored = platform_.restore_clipboard(which, snapshot); !restored)
        log_warn("恢复原剪贴板失败：" + restored.error());
}

Result<void> Insertion::type_text(const std::u32string& text) {
    for (std::size_t start = 0; start < text.size(); start += kTypingChunkChars) {
        const std::u32string_view chunk =
            std::u32string_view(text).substr(start, kTypingChunkChars);
        TRY(platform_.type_text(chunk));
        clock_.sleep_for(kAfterTypingChunk);
    }
    return {};
}

Result<void> Insertion::paste_text(const std::string& text, Selection selection,
                                   const KeyChord& chord,
                                   std::unique_ptr<ClipboardSnapshot> snapshot,
                                   milliseconds restore_delay, const std::function<void()>& sent) {
    // Content the user's clipboard comes back over stays out of clipboard
    // managers' history.
    auto written = TRY(platform_.write_clipboard_text(selection, text, snapshot != nullptr));
    clock_.sleep_for(kBeforeChord);
    TRY(platform_.send_chord(chord));
    if (sent) sent();
    if (snapshot) {
        // The target reads the clipboard some time after the chord; put the
        // user's contents back only after that, and only if nobody has
        // written the clipboard since.
        clock_.sleep_for(restore_delay);
        if (platform_.clipboard_sequence(selection) == written)
            restore_or_warn(selection, *snapshot);
        else
            log_info("粘贴后剪贴板被其他程序改动，跳过恢复");
    }
    return {};
}

InsertOutcome Insertion::insert_text(const Settings& settings, RecordingMode mode, InsertMethod method,
                                     const std::string& text, const std::string& raw,
                                     const std::optional<std::string>& notice,
                                     const std::atomic<bool>& cancel,
                                     const std::function<void()>& sent) {
    const ForegroundTarget target = platform_.foreground_target();
    const bool elevated = target_is_elevated(target);
    // An elevated target cannot take our keys one by one; a paste still
    // has a chance, and the HUD says how to finish by hand.
    const bool typing = method == InsertMethod::type && !elevated;
    const std::string prepared = text_for_insertion(text);

    Result<void> attempt;
    {
        std::lock_guard lock(insertion_mutex_);
        wait_modifiers_released();
        if (typing) {
            if (cancel.load()) return {InsertOutcome::Kind::cancelled, {}};
            attempt = type_text(utf8_to_chars(prepared));
            if (attempt && sent) sent();
        } else {
            const PasteRoute route = paste_route(target);
            std::unique_ptr<ClipboardSnapshot> snapshot;
            if (!elevated && settings.insert.restore_clipboard)
                snapshot = take_snapshot(route.selection);
            if (cancel.load()) return {InsertOutcome::Kind::cancelled, {}};
            attempt = paste_text(prepared, route.selection, route.chord, std::move(snapshot),
                                 saturating_ms(settings.insert.restore_delay_ms), sent);
        }
    }

    // Cancelled while the text went in: the cancel notice on the HUD stays,
    // and the user's clipboard is left as it is.
    if (cancel.load()) {
        if (attempt) return {InsertOutcome::Kind::inserted, {}};
        return {InsertOutcome::Kind::failed, attempt.error()};
    }
    if (attempt) {
        show_success(mode, elevated, text, raw, notice, cancel);
        return {InsertOutcome::Kind::inserted, {}};
    }
    show_failure(settings, mode, prepared, attempt.error());
    return {InsertOutcome::Kind::failed, attempt.error()};
}

void Insertion::show_success(RecordingMode mode, bool elevated, const std::string& text,
                             const std::string& raw, const std::optional<std::string>& notice,
                             const std::atomic<bool>& cancel) {
    HudState state = make_hud_state(HudPhase::done, mode, text, "已输入");
    if (notice) state = make_hud_state(HudPhase::warn, mode, text, *notice);
    if (elevated)
        state = make_hud_state(HudPhase::warn, mode, text,
                               "目标程序以 root 身份运行，没输入成功的话按 Ctrl+V 粘贴");
    state = set_hud_raw(std::move(state), raw);
    const milliseconds shown_for =
        elevated ? kElevatedHudTime : (!state.raw.empty() ? kRawHudTime : kDoneHudTime);
    std::uint64_t shown = 0;
    {
        Hud::Guard hud = hud_.lock();
        if (cancel.load()) return;
        shown = hud.show(std::move(state));
    }
    hud_.hide_after(shown, shown_for);
}

void Insertion::show_failure(const Settings& settings, RecordingMode mode, const std::string& text,
                             const std::string& error) {
    log_error("输入失败：" + error);
    bool on_clipboard = false;
    {
        std::lock_guard lock(insertion_mutex_);
        on_clipboard = platform_.write_clipboard_text(Selection::clipboard, text, false).has_value();
    }
    if (settings.general.sounds) play_cue(cues_, Cue::error);
    hud_.show_for(make_hud_state(HudPhase::error, mode, "",
                                 on_clipboard ? "输入失败，结果已复制到剪贴板"
                                              : "输入失败，结果在历史记录里"),
                  kFailureHudTime);
}

}  // namespace vornask
