#include "dictation/inserter.h"

#include "core/log.h"
#include "dictation/clipboard_echo.h"
#include "dictation/cues.h"
#include "dictation/insertion_text.h"
#include "dictation/terminals.h"

namespace vornask {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kBeforeChord{20};
// 64 key events per call: a press and a release for each character.
constexpr std::size_t kTypingChunkChars = 32;
constexpr milliseconds kAfterTypingChunk{4};

constexpr milliseconds kElevatedHudTime{4000};
constexpr milliseconds kRawHudTime{3400};
constexpr milliseconds kDoneHudTime{1400};
constexpr milliseconds kFailureHudTime{3000};

// Why a text to paste is typed instead.
std::string typing_instead_line(SnapshotOutcome::Kind kind) {
    switch (kind) {
    case SnapshotOutcome::Kind::too_large:
        return "剪贴板里的内容太大，这次改为模拟键入，不动剪贴板";
    case SnapshotOutcome::Kind::incomplete:
        return "剪贴板没能完整读出，这次改为模拟键入，不动剪贴板";
    case SnapshotOutcome::Kind::unreadable:
    case SnapshotOutcome::Kind::saved:
        break;
    }
    return "没能读取原剪贴板，这次改为模拟键入，不动剪贴板";
}

// Whether the method sends the text as keys rather than through the
// clipboard; a method added to the enum must say which here.
bool sends_keys(InsertMethod method) {
    switch (method) {
        case InsertMethod::type: return true;
        case InsertMethod::paste: return false;
    }
    return false;
}

}  // namespace

Result<void> Inserter::type_text(ClipboardWork::Turn& turn, const std::u32string& text) {
    for (std::size_t start = 0; start < text.size(); start += kTypingChunkChars) {
        const std::u32string_view chunk =
            std::u32string_view(text).substr(start, kTypingChunkChars);
        TRY(turn.platform().type_text(chunk));
        turn.clock().sleep_for(kAfterTypingChunk);
    }
    return {};
}

Result<void> Inserter::paste_text(ClipboardWork::Turn& turn, const std::string& text,
                                  Selection selection, const KeyChord& chord,
                                  std::unique_ptr<ClipboardSnapshot> snapshot,
                                  std::optional<ClipboardBeside> beside, milliseconds restore_delay,
                                  const std::function<void()>& sent) {
    InsertionPlatform& platform = turn.platform();
    // Content the user's clipboard comes back over stays out of clipboard
    // managers' history.
    auto written = TRY(platform.write_clipboard_text(selection, text, snapshot != nullptr));
    turn.clock().sleep_for(kBeforeChord);
    TRY(platform.send_chord(chord));
    if (sent) sent();
    if (snapshot) {
        // The target reads the clipboard some time after the chord; put the
        // user's contents back only after that, and only if nobody has
        // written the clipboard since, other than a clipboard manager taking
        // our text over. (Managers copy a primary selection to the clipboard,
        // never onto itself; so only the clipboard is looked at.)
        turn.clock().sleep_for(restore_delay);
        // A manager that keeps the selections in step shows itself by
        // copying our text from the primary selection onto the clipboard.
        const bool echoed_beside = beside &&
                                   platform.clipboard_sequence(Selection::clipboard) != beside->sequence &&
                                   clipboard_echoes(turn, text);
        // Such a manager copies a primary selection put back onto the
        // clipboard as well, and a picture there would be lost again: with
        // one at work the clipboard alone comes back. The earlier primary
        // selection it has copied onto the clipboard, and into its history,
        // when it was selected.
        const bool clipboard_only = echoed_beside && beside->snapshot;
        const bool pasted_kept = platform.clipboard_sequence(selection) == written ||
                                 (selection == Selection::clipboard && clipboard_echoes(turn, text));
        if (clipboard_only)
            turn.restore_or_warn(Selection::clipboard, *beside->snapshot);
        else if (echoed_beside)
            log_warn("剪贴板管理器把输入的文字同步到了剪贴板，原剪贴板没能完整保存，无法恢复");
        if (!pasted_kept)
            log_info("粘贴后剪贴板被其他程序改动，跳过恢复");
        else if (!clipboard_only)
            turn.restore_or_warn(selection, *snapshot);
    }
    return {};
}

InsertOutcome Inserter::insert_text(const Settings& settings, RecordingMode mode, InsertMethod method,
                                    const std::string& text, const std::string& raw,
                                    const std::optional<std::string>& notice,
                                    const std::atomic<bool>& cancel,
                                    const std::function<void()>& sent) {
    const ForegroundTarget target = foreground_.target();
    const bool elevated = foreground_.target_is_elevated(target);
    // An elevated target cannot take our keys one by one; a paste still
    // has a chance, and the HUD says how to finish by hand.
    bool typing = sends_keys(method) && !elevated;
    const std::string prepared = text_for_insertion(text);

    // The HUD says so as the text appears, not after the wait to put the
    // user's clipboard back: a recording may have started by then, whose HUD
    // this would replace.
    auto text_sent = [&] {
        show_success(mode, elevated, text, raw, notice, cancel);
        if (sent) sent();
    };
    Result<void> attempt;
    {
        ClipboardWork::Turn turn = work_.take_turn();
        turn.wait_modifiers_released();
        const PasteRoute route = paste_route(target);
        std::unique_ptr<ClipboardSnapshot> snapshot;
        std::optional<ClipboardBeside> beside;
        if (!typing && !elevated && settings.insert.restore_clipboard) {
            SnapshotOutcome saved = turn.take_snapshot(route.selection, cancel);
            snapshot = std::move(saved.snapshot);
            // Pasted, the text would take the place of the user's contents
            // for good: without a whole copy there is nothing to put back.
            // Typed, it leaves them where they are.
            if (!snapshot && !cancel.load()) {
                log_info(typing_instead_line(saved.kind));
                typing = true;
            }
            // A manager that keeps the selections in step copies the text
            // we put on the primary selection onto the clipboard, so the
            // clipboard is saved too. One that cannot be saved whole does
            // not turn the paste into typing: only such a manager puts it at
            // risk, and without one the paste leaves it as it is.
            if (snapshot && route.selection == Selection::primary) {
                beside.emplace();
                beside->sequence = turn.platform().clipboard_sequence(Selection::clipboard);
                beside->snapshot = turn.take_snapshot(Selection::clipboard, cancel).snapshot;
            }
        }
        if (cancel.load()) return {InsertOutcome::Kind::cancelled, {}};
        if (typing) {
            attempt = type_text(turn, utf8_to_chars(prepared));
            if (attempt) text_sent();
        } else {
            attempt = paste_text(turn, prepared, route.selection, route.chord, std::move(snapshot),
                                 std::move(beside), restore_delay(settings.insert), text_sent);
        }
    }

    if (attempt) return {InsertOutcome::Kind::inserted, {}};
    // Cancelled while the text went in: the cancel notice on the HUD stays,
    // and the user's clipboard is left as it is.
    if (cancel.load()) return {InsertOutcome::Kind::failed, attempt.error()};
    show_failure(settings, mode, prepared, attempt.error());
    return {InsertOutcome::Kind::failed, attempt.error()};
}

bool Inserter::leave_on_clipboard(const std::string& text) {
    ClipboardWork::Turn turn = work_.take_turn();
    return turn.platform().write_clipboard_text(Selection::clipboard, text, false).has_value();
}

void Inserter::show_success(RecordingMode mode, bool elevated, const std::string& text,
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

void Inserter::show_failure(const Settings& settings, RecordingMode mode, const std::string& text,
                            const std::string& error) {
    log_error("输入失败：" + error);
    const bool on_clipboard = leave_on_clipboard(text);
    if (settings.general.sounds) play_cue(cues_, Cue::error);
    hud_.show_for(make_hud_state(HudPhase::error, mode, "",
                                 on_clipboard ? "输入失败，结果已复制到剪贴板"
                                              : "输入失败，结果在历史记录里"),
                  kFailureHudTime);
}

}  // namespace vornask
