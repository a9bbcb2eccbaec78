#include "dictation/selected_text_reader.h"

#include <string>
#include <string_view>
#include <utility>

#include "core/log.h"
#include "core/text.h"
#include "dictation/terminals.h"

namespace vornask {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kCopyWait{500};
constexpr milliseconds kCopyPoll{15};
// Lets the copying program finish offering all its formats.
constexpr milliseconds kAfterCopy{40};
// A selection to rewrite is a few pages at most; a larger one would not
// make a sensible request to the model either.
constexpr std::size_t kSelectionTextLimit = 256 * 1024;
constexpr std::size_t kMarkerReadBudget = 1024 * 1024;

constexpr KeyChord kCtrlC{true, false, ChordKey::c};

// Editors that copy the whole line when nothing is selected say so in a
// format of their own.
bool holds_empty_selection_marker(std::string_view data) {
    static constexpr std::string_view utf8 = "\"isFromEmptySelection\":true";
    static const std::string utf16le = [] {
        std::string wide;
        for (char c : utf8) {
            wide.push_back(c);
            wide.push_back('\0');
        }
        return wide;
    }();
    return data.find(utf8) != std::string_view::npos ||
           data.find(utf16le) != std::string_view::npos;
}

bool may_carry_editor_data(std::string_view format) {
    // Browsers' custom clipboard data: "Web Custom Format…" on Windows, one
    // pickled target on X11.
    return format.starts_with("Web Custom") || format == "vscode-editor-data" ||
           format == "chromium/x-web-custom-data";
}

}  // namespace

SelectionRead::SelectionRead(SelectionRead&& other) noexcept
    : text(std::move(other.text)), owner_(other.owner_), ticket_(other.ticket_) {
    other.owner_ = nullptr;
}

SelectionRead& SelectionRead::operator=(SelectionRead&& other) noexcept {
    if (this != &other) {
        if (owner_) owner_->undo_late_copy(ticket_);
        text = std::move(other.text);
        owner_ = other.owner_;
        ticket_ = other.ticket_;
        other.owner_ = nullptr;
    }
    return *this;
}

SelectionRead::~SelectionRead() {
    if (owner_) owner_->undo_late_copy(ticket_);
}

bool SelectionRead::undo_late_copy() {
    if (!owner_) return false;
    SelectedTextReader* owner = std::exchange(owner_, nullptr);
    return owner->undo_late_copy(ticket_);
}

bool SelectedTextReader::is_empty_selection_copy(ClipboardWork::Turn& turn,
                                                 const ClipboardReadStop& stop) {
    InsertionPlatform& platform = turn.platform();
    auto formats = platform.clipboard_formats(stop);
    if (!formats) return false;
    for (const std::string& format : *formats) {
        if (format == "VisualStudioEditorOperationsLineCutCopyClipboardTag") return true;
        if (!may_carry_editor_data(format)) continue;
        auto data = platform.read_clipboard_format(format, kMarkerReadBudget, stop);
        if (data && holds_empty_selection_marker(*data)) return true;
    }
    return false;
}

Result<std::optional<std::string>> SelectedTextReader::read_copied_selection(
    ClipboardWork::Turn& turn, const ClipboardReadStop& stop) {
    ClipboardText copied = turn.platform().read_clipboard_text(kSelectionTextLimit, stop);
    const bool empty_selection =
        copied.kind == ClipboardText::Kind::text && is_empty_selection_copy(turn, stop);
    if (stop.cancel && stop.cancel->load()) return std::nullopt;
    // The copy has landed, so something is selected that could not be read:
    // going on as though nothing were would paste the model's answer over it.
    // Only the owner's own word (no text) means nothing is selected.
    if (copied.kind == ClipboardText::Kind::unanswered || stop.reached(turn.clock().now()))
        return fail("剪贴板没有在 " + std::to_string(copied_read_time_.count() / 1000) +
                    " 秒内交出选中的文字");
    if (copied.kind == ClipboardText::Kind::too_large)
        return fail("选中的文字超过 " + std::to_string(kSelectionTextLimit / 1024) + " KB");
    if (copied.kind != ClipboardText::Kind::text || empty_selection || trim(copied.text).empty())
        return std::nullopt;
    return std::move(copied.text);
}

Result<SelectionRead> SelectedTextReader::read_selection(const std::atomic<bool>& cancel) {
    ClipboardWork::Turn turn = work_.take_turn();
    {
        std::lock_guard slot(pending_mutex_);
        pending_copy_.reset();
    }
    // Ctrl+C in a terminal interrupts the running command.
    if (is_terminal_program(foreground_.target())) return SelectionRead();

    InsertionPlatform& platform = turn.platform();
    Clock& clock = turn.clock();
    turn.wait_modifiers_released();
    std::unique_ptr<ClipboardSnapshot> snapshot = turn.take_snapshot(Selection::clipboard, cancel).snapshot;
    if (cancel.load()) return SelectionRead();
    const std::uint64_t before = platform.clipboard_sequence(Selection::clipboard);
    TRY(platform.send_chord(kCtrlC));

    // A cancel does not cut this wait short: the copy, once it lands, takes
    // the user's clipboard, and it is put back at once only if it is seen.
    const DictationInstant deadline = clock.now() + kCopyWait;
    while (platform.clipboard_sequence(Selection::clipboard) == before) {
        if (clock.now() >= deadline) {
            // The copy may still land; the reading stays pending so that the
            // user's clipboard can be put back then.
            std::lock_guard slot(pending_mutex_);
            const std::uint64_t ticket = ++next_ticket_;
            pending_copy_ = PendingCopy{ticket, std::move(snapshot), before};
            return SelectionRead(*this, ticket);
        }
        clock.sleep_for(kCopyPoll);
    }

    Result<std::optional<std::string>> copied = std::optional<std::string>();
    if (!cancel.load()) {
        clock.sleep_for(kAfterCopy);
        copied = read_copied_selection(turn, ClipboardReadStop{clock.now() + copied_read_time_, &cancel});
    }
    if (!snapshot)
        log_warn("没能读取原剪贴板，读取选中文字后无法恢复");
    else
        turn.restore_or_warn(Selection::clipboard, *snapshot);
    return SelectionRead(TRY(std::move(copied)));
}

bool SelectedTextReader::undo_late_copy(std::uint64_t ticket) {
    std::optional<PendingCopy> pending;
    {
        std::lock_guard slot(pending_mutex_);
        if (!pending_copy_ || pending_copy_->ticket != ticket) return false;
        pending = std::move(pending_copy_);
        pending_copy_.reset();
    }
    ClipboardWork::Turn turn = work_.take_turn();
    if (turn.platform().clipboard_sequence(Selection::clipboard) == pending->sequence) return false;
    if (!pending->snapshot)
        log_warn("没能读取原剪贴板，晚到的复制无法撤回");
    else
        turn.restore_or_warn(Selection::clipboard, *pending->snapshot);
    return true;
}

}  // namespace vornask
