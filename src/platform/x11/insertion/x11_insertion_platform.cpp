#include "platform/x11/insertion/x11_insertion_platform.h"

#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <type_traits>

#include "platform/x11/windows/process_info.h"

namespace vornask {

namespace {

// How long the window manager may take to make a window active; a loaded
// desktop de-iconifying a window needs more than a busy moment.
constexpr std::chrono::milliseconds kFocusWait{1000};

class X11ClipboardSnapshot final : public ClipboardSnapshot {
public:
    explicit X11ClipboardSnapshot(std::shared_ptr<const SelectionContents> saved)
        : contents(std::move(saved)) {}
    std::shared_ptr<const SelectionContents> contents;
};

SelectionName selection_name(Selection which) {
    return which == Selection::clipboard ? SelectionName::clipboard : SelectionName::primary;
}

// The core's instants are the steady clock's. With patience set (tests), a
// read lasts at least that long whatever its stop, as any other wait for
// another program's answer does.
ReadStop read_stop(const ClipboardReadStop& stop, std::optional<std::chrono::milliseconds> patience) {
    static_assert(std::is_same_v<DictationClock, std::chrono::steady_clock>);
    auto until = stop.deadline;
    if (patience) until = std::max(until, DictationClock::now() + *patience);
    return ReadStop{until, stop.cancel};
}

std::uint32_t keysym_of(ChordKey key) {
    switch (key) {
    case ChordKey::c:
        return XK_c;
    case ChordKey::v:
        return XK_v;
    case ChordKey::insert:
        return XK_Insert;
    }
    return XK_v;
}

}  // namespace

Result<std::unique_ptr<X11InsertionPlatform>> X11InsertionPlatform::open(const char* display_name,
                                                                         InjectedKeys* injected) {
    std::unique_ptr<X11InsertionPlatform> platform(new X11InsertionPlatform());
    auto owner = TRY(SelectionOwner::open(display_name));
    auto reader = TRY(SelectionReader::open(display_name));
    auto keyboard = TRY(XTestKeyboard::open(display_name, injected));
    auto windows = TRY(X11Windows::open(display_name));
    platform->owner_ = std::move(owner);
    platform->reader_ = std::move(reader);
    platform->keyboard_ = std::move(keyboard);
    platform->windows_ = std::move(windows);
    return platform;
}

std::uint64_t X11InsertionPlatform::clipboard_sequence(Selection which) {
    return owner_->sequence(selection_name(which));
}

Result<std::uint64_t> X11InsertionPlatform::write_clipboard_text(Selection which,
                                                                 const std::string& text,
                                                                 bool exclude) {
    auto written = owner_->own(selection_name(which), text_selection_contents(text, exclude));
    if (!written) return fail(kClipboardWriteFailedMessage);
    return *written;
}

SnapshotOutcome X11InsertionPlatform::snapshot_clipboard(Selection which, std::size_t budget_bytes,
                                                         const std::atomic<bool>& cancel) {
    // What we serve ourselves (often the user's clipboard we put back after
    // the last paste) is saved as we hold it: read through the server, each
    // large target would compete with other requestors for our answers in
    // pieces, and a client that holds them all would have it refused.
    if (auto served = owner_->served(selection_name(which))) {
        if (contents_size(*served) > budget_bytes) return {SnapshotOutcome::Kind::too_large, nullptr};
        return {SnapshotOutcome::Kind::saved, std::make_unique<X11ClipboardSnapshot>(std::move(served))};
    }
    std::lock_guard lock(reader_mutex_);
    SelectionSnapshot saved = reader_->snapshot(selection_name(which), budget_bytes, &cancel);
    SnapshotOutcome outcome;
    switch (saved.outcome) {
    case SelectionSnapshot::Outcome::saved:
        outcome.kind = SnapshotOutcome::Kind::saved;
        outcome.snapshot = std::make_unique<X11ClipboardSnapshot>(
            std::make_shared<const SelectionContents>(std::move(saved.contents)));
        break;
    case SelectionSnapshot::Outcome::incomplete:
        outcome.kind = SnapshotOutcome::Kind::incomplete;
        break;
    case SelectionSnapshot::Outcome::unreadable:
        outcome.kind = SnapshotOutcome::Kind::unreadable;
        break;
    case SelectionSnapshot::Outcome::too_large:
        outcome.kind = SnapshotOutcome::Kind::too_large;
        break;
    }
    return outcome;
}

Result<void> X11InsertionPlatform::restore_clipboard(Selection which,
                                                     const ClipboardSnapshot& snapshot) {
    const auto* saved = dynamic_cast<const X11ClipboardSnapshot*>(&snapshot);
    if (!saved) return fail(kClipboardWriteFailedMessage);
    // The user's own contents come back exactly as they were, without the
    // history-exclusion hint our dictated text carried: a clipboard manager
    // that honours the hint would neither keep them nor save them when we
    // quit, and they may be the only copy left. (An emptied clipboard goes
    // back to having no owner at all.)
    TRY(owner_->own_shared(selection_name(which), saved->contents));
    return {};
}

ClipboardHandOver X11InsertionPlatform::hand_over_clipboard(std::chrono::milliseconds wait) {
    return owner_->hand_over_clipboard(wait);
}

bool X11InsertionPlatform::serves_primary() { return owner_->owns(SelectionName::primary); }

ClipboardText X11InsertionPlatform::read_clipboard_text(std::size_t max_bytes,
                                                       const ClipboardReadStop& stop) {
    std::lock_guard lock(reader_mutex_);
    auto text = reader_->read_text(SelectionName::clipboard, max_bytes, read_stop(stop, patience_));
    if (text) return {ClipboardText::Kind::text, std::move(*text)};
    switch (text.error()) {
    case ReadMiss::too_large:
        return {ClipboardText::Kind::too_large, {}};
    case ReadMiss::stopped:
    case ReadMiss::unanswered:
        return {ClipboardText::Kind::unanswered, {}};
    case ReadMiss::unavailable:
        break;
    }
    return {};
}

Result<std::vector<std::string>> X11InsertionPlatform::clipboard_formats(
    const ClipboardReadStop& stop) {
    std::lock_guard lock(reader_mutex_);
    auto names = reader_->targets(SelectionName::clipboard, read_stop(stop, patience_));
    if (!names) return fail(kClipboardBusyMessage);
    return std::move(*names);
}

std::optional<std::string> X11InsertionPlatform::read_clipboard_format(
    const std::string& format, std::size_t max_bytes, const ClipboardReadStop& stop) {
    std::lock_guard lock(reader_mutex_);
    auto target = reader_->read(SelectionName::clipboard, format, max_bytes, read_stop(stop, patience_));
    if (!target) return std::nullopt;
    return std::move(target->bytes);
}

Result<void> X11InsertionPlatform::send_chord(const KeyChord& chord) {
    std::vector<std::uint32_t> modifiers;
    if (chord.ctrl) modifiers.push_back(XK_Control_L);
    if (chord.shift) modifiers.push_back(XK_Shift_L);
    auto sent = keyboard_->chord(modifiers, keysym_of(chord.key));
    if (!sent) return fail(kChordBlockedMessage);
    return {};
}

Result<void> X11InsertionPlatform::type_text(std::u32string_view text) {
    auto typed = keyboard_->type(text);
    if (!typed) return fail(kTypingBlockedMessage);
    return {};
}

bool X11InsertionPlatform::modifiers_down() {
    static constexpr std::array<std::uint32_t, 11> kModifiers{
        XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L,         XK_Alt_R,
        XK_Meta_L,  XK_Meta_R,  XK_Super_L,   XK_Super_R,   XK_ISO_Level3_Shift};
    return keyboard_->any_down(kModifiers);
}

ForegroundTarget X11InsertionPlatform::foreground_target() {
    ForegroundTarget target;
    target.window = windows_->active_window();
    if (target.window == 0) return target;
    target.pid = windows_->window_pid(target.window);
    target.window_class = windows_->window_class(target.window);
    if (auto path = process_program_path(target.pid)) target.exe_name = path_basename(*path);
    return target;
}

bool X11InsertionPlatform::focus_window(WindowId window) {
    return window != 0 && windows_->focus(window, patience_.value_or(kFocusWait));
}

void X11InsertionPlatform::set_patience(std::chrono::milliseconds limit) {
    std::lock_guard lock(reader_mutex_);
    reader_->set_answer_wait(limit);
    reader_->set_snapshot_limits(limit, kSnapshotTargetLimit);
    owner_->set_patience(limit);
    patience_ = limit;
}

std::optional<std::string> X11InsertionPlatform::process_image_path(std::uint32_t pid) {
    return process_program_path(pid);
}

int X11InsertionPlatform::process_elevation(std::uint32_t pid) {
    return pid == own_pid() ? process_root_elevation(pid) : 0;
}

std::uint32_t X11InsertionPlatform::own_pid() { return static_cast<std::uint32_t>(getpid()); }

}  // namespace vornask
