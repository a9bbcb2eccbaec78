/*
 * Each override makes one call on the wrapped platform with the arguments it was given and returns
 * the result untouched, so errors and empty optionals reach the caller as they are. The class
 * keeps no state but the reference.
 */
#pragma once
// A platform that passes every call on to another one; a test's platform
// derives from it and overrides only what it stands in for or notes.
#include "dictation/insertion_platform.h"

namespace vornask {

// A virtual function added to the base needs its forward here too: a pure one leaves this class
// abstract, while one with a default body would run that body and bypass the wrapped platform.
class ForwardingPlatform : public InsertionPlatform {
public:
    explicit ForwardingPlatform(InsertionPlatform& real) : real_(real) {}

    Result<void> send_chord(const KeyChord& chord) override { return real_.send_chord(chord); }
    ForegroundTarget foreground_target() override { return real_.foreground_target(); }
    std::uint64_t clipboard_sequence(Selection which) override { return real_.clipboard_sequence(which); }
    Result<std::uint64_t> write_clipboard_text(Selection which, const std::string& text, bool exclude) override {
        return real_.write_clipboard_text(which, text, exclude);
    }
    // The flag goes on by reference, not as a copied value, so a cancel set from another thread
    // during the call is visible to the wrapped platform.
    SnapshotOutcome snapshot_clipboard(Selection which, std::size_t budget_bytes,
                                       const std::atomic<bool>& cancel) override {
        return real_.snapshot_clipboard(which, budget_bytes, cancel);
    }
    Result<void> restore_clipboard(Selection which, const ClipboardSnapshot& snapshot) override {
        return real_.restore_clipboard(which, snapshot);
    }
    ClipboardText read_clipboard_text(std::size_t max_bytes, const ClipboardReadStop& stop) override {
        return real_.read_clipboard_text(max_bytes, stop);
    }
    Result<std::vector<std::string>> clipboard_formats(const ClipboardReadStop& stop) override {
        return real_.clipboard_formats(stop);
    }
    std::optional<std::string> read_clipboard_format(const std::string& format, std::size_t max_bytes,
                                                     const ClipboardReadStop& stop) override {
        return real_.read_clipboard_format(format, max_bytes, stop);
    }
    Result<void> type_text(std::u32string_view text) override { return real_.type_text(text); }
    bool modifiers_down() override { return real_.modifiers_down(); }
    bool focus_window(WindowId window) override { return real_.focus_window(window); }
    std::optional<std::string> process_image_path(std::uint32_t pid) override {
        return real_.process_image_path(pid);
    }
    int process_elevation(std::uint32_t pid) override { return real_.process_elevation(pid); }
    std::uint32_t own_pid() override { return real_.own_pid(); }

protected:
    // Not owned: the wrapped platform must outlive this object. Protected so that an override can
    // note a call and still pass it on; calls the wrapped platform makes on itself do not come
    // back through such overrides.
    InsertionPlatform& real_;
};

}  // namespace vornask
