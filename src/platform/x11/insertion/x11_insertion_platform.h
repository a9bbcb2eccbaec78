#pragma once
// Text insertion's desktop on X11: the selections through our owner thread
// and a reader, keys through XTest, windows through the window manager's
// EWMH properties, processes through /proc.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "core/result.h"
#include "dictation/insertion_platform.h"
#include "platform/x11/clipboard/selection_owner.h"
#include "platform/x11/clipboard/selection_reader.h"
#include "platform/x11/input/xtest_keyboard.h"
#include "platform/x11/windows/window_queries.h"

namespace vornask {

class InjectedKeys;

class X11InsertionPlatform final : public InsertionPlatform {
public:
    // Opens the connections on `display_name` (nullptr: $DISPLAY). Keys
    // typed or sent are noted in `injected` when given.
    static Result<std::unique_ptr<X11InsertionPlatform>> open(const char* display_name = nullptr,
                                                              InjectedKeys* injected = nullptr);

    std::uint64_t clipboard_sequence(Selection which) override;
    Result<std::uint64_t> write_clipboard_text(Selection which, const std::string& text,
                                               bool exclude) override;
    SnapshotOutcome snapshot_clipboard(Selection which, std::size_t budget_bytes,
                                       const std::atomic<bool>& cancel) override;
    Result<void> restore_clipboard(Selection which, const ClipboardSnapshot& snapshot) override;
    ClipboardText read_clipboard_text(std::size_t max_bytes, const ClipboardReadStop& stop) override;
    Result<std::vector<std::string>> clipboard_formats(const ClipboardReadStop& stop) override;
    std::optional<std::string> read_clipboard_format(const std::string& format,
                                                     std::size_t max_bytes,
                                                     const ClipboardReadStop& stop) override;

    Result<void> send_chord(const KeyChord& chord) override;
    Result<void> type_text(std::u32string_view text) override;
    bool modifiers_down() override;

    ForegroundTarget foreground_target() override;
    bool focus_window(WindowId window) override;
    // A Flatpak program's application id, any other's executable path.
    std::optional<std::string> process_image_path(std::uint32_t pid) override;
    // Only this process's own standing: whether it runs as root (the pages
    // say so). Every other process reads as not elevated, because X11 puts
    // no barrier between programs: XTest keys reach a window of root like
    // any other, so no target needs the elevated way of inserting.
    int process_elevation(std::uint32_t pid) override;
    std::uint32_t own_pid() override;

    X11Windows& windows() { return *windows_; }

    // For tests on a loaded desktop: each wait for another party's answer (a
    // selection's owner answering, the X server or a requestor answering our
    // clipboard thread, the window manager making a window active) may last
    // up to `limit`, and a read of the clipboard at least that long whatever
    // its stop, so that the answer decides and not the time it takes.
    void set_patience(std::chrono::milliseconds limit);

    // At quit: hands what we serve on the clipboard to a clipboard manager,
    // waiting at most `wait`.
    ClipboardHandOver hand_over_clipboard(std::chrono::milliseconds wait);
    // Whether we still serve PRIMARY (which nothing can take over).
    bool serves_primary();

private:
    X11InsertionPlatform() = default;

    std::unique_ptr<SelectionOwner> owner_;
    std::mutex reader_mutex_;
    std::unique_ptr<SelectionReader> reader_;
    std::unique_ptr<XTestKeyboard> keyboard_;
    std::unique_ptr<X11Windows> windows_;
    std::optional<std::chrono::milliseconds> patience_;  // the defaults when unset
};

}  // namespace vornask
