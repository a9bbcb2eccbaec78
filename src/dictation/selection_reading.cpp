// Reading the selection of the focused program: copy it with Ctrl+C, read it
// off the clipboard and put the user's clipboard back.
#include <array>
#include <string>

#include "core/log.h"
#include "core/text.h"
#include "dictation/insertion.h"
#include "dictation/terminals.h"

namespace vornask {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kCopyWait{500};
constexpr milliseconds kCopyPoll{15};
// Lets the copying program finish offering all its formats.
constexpr milliseconds kAfterCopy{40};
// What the copy put on the clipboard is read within this, all of it
// together, however its owner answers: whoever owns the clipboard by then
// may answer slowly, or in pieces of a byte each, and every later insertion
// waits for this reading to end.
constexpr milliseconds kCopiedReadTime{2000};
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
    Insertion* owner = std::exchange(owner_, nullptr);
    return owner->undo_late_copy(ticket_);
}

bool Insertion::is_empty_selection_copy(const ClipboardReadStop& stop) {
    auto formats = platform_.clipboard_formats(stop);
    if (!formats) return false;
    for (const std::string& format : *formats) {
        if (format == "VisualStudioEditorOperationsLineCutCopyClipboardTag") return true;
        if (!may_carry_editor_data(format)) continue;
        auto data = platform_.read_clipboard_format(format, kMarkerReadBudget, stop);
        if (data && holds_empty_selection_marker(*data)) return true;
    }
    return false;
}

Result<std::optional<std::string>> Insertion::read_copied_selection(const ClipboardReadStop& stop) {
    ClipboardText copied = platform_.read_clipboard_text(kSelectionTextLimit, stop);
    const bool empty_selection =
        copied.kind == ClipboardText::Kind::text && is_empty_selection_copy(stop);
    if (stop.cancel && stop.cancel->load()) return std::nullopt;
    // The copy has landed, so something is selected that could not be read:
    // going on as though nothing were would paste the model's answer over it.
    // Only the owner's own word (no text) means nothing is selected.
    if (copied.kind == ClipboardText::Kind::unanswered || stop.reached(clock_.now()))
        return fail("剪贴板没有在 " + std::to_string(kCopiedReadTime.count() / 1000) +
                    " 秒内交出选中的文字");
    if (copied.kind == ClipboardText::Kind::too_large)
        return fail("选中的文字超过 " + std::to_string(kSelectionTextLimit / 1024) + " KB");
    if (copied.kind != ClipboardText::Kind::text || empty_selection || trim(copied.text).empty())
        return std::nullopt;
    return std::move(copied.text);
}

Result<SelectionRead> Insertion::read_selection(const std::atomic<bool>& cancel) {
    std::lock_guard lock(insertion_mutex_);
    {
        std::lock_guard slot(selection_mutex_);
        pending_copy_.reset();
    }
    // Ctrl+C in a terminal interrupts the running command.
    if (is_terminal_program(platform_.foreground_target())) return SelectionRead();

    wait_modifiers_released();
    std::unique_ptr<ClipboardSnapshot> snapshot = take_snapshot(Selection::clipboard);
    if (cancel.load()) return SelectionRead();
    const std::uint64_t before = platform_.clipboard_sequence(Selection::clipboard);
    TRY(platform_.send_chord(kCtrlC));

    // A cancel does not cut this wait short: the copy, once it lands, takes
    // the user's clipboard, and it is put back at once only if it is seen.
    const DictationInstant deadline = clock_.now() + kCopyWait;
    while (platform_.clipboard_sequence(Selection::clipboard) == before) {
        if (clock_.now() >= deadline) {
            // The copy may still land; the reading stays pending so that the
            // user's clipboard can be put back then.
            std::lock_guard slot(selection_mutex_);
            const std::uint64_t ticket = ++next_ticket_;
            pending_copy_ = PendingCopy{ticket, std::move(snapshot), before};
            return SelectionRead(*this, ticket);
        }
        clock_.sleep_for(kCopyPoll);
    }

    Result<std::optional<std::string>> copied = std::optional<std::string>();
    if (!cancel.load()) {
        clock_.sleep_for(kAfterCopy);
        copied = read_copied_selection(ClipboardReadStop{clock_.now() + kCopiedReadTime, &cancel});
    }
    if (!snapshot)
        log_warn("没能读取原剪贴板，读取选中文字后无法恢复");
    else
        restore_or_warn(Selection::clipboard, *snapshot);
    if (!copied) return fail(copied.error());
    return SelectionRead(std::move(*copied));
}

bool Insertion::undo_late_copy(std::uint64_t ticket) {
    std::optional<PendingCopy> pending;
    {
        std::lock_guard slot(selection_mutex_);
        if (!pending_copy_ || pending_copy_->ticket != ticket) return false;
        pending = std::move(pending_copy_);
        pending_copy_.reset();
    }
    std::lock_guard lock(insertion_mutex_);
    if (platform_.clipboard_sequence(Selection::clipboard) == pending->sequence) return false;
    if (!pending->snapshot)
        log_warn("没能读取原剪贴板，晚到的复制无法撤回");
    else
        restore_or_warn(Selection::clipboard, *pending->snapshot);
    return true;
}

}  // namespace vornask
