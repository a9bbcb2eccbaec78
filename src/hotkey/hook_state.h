#pragma once
// The keyboard hook's shared state: the installed bindings, the armed
// combination, the hook's own view of which keys are held and which of them
// it swallowed, the capture deadline and the sink that receives the hook's
// decisions. One process-wide record behind a mutex; the hook thread takes it
// for every key event, everyone else only for short updates.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "hotkey/grammar.h"
#include "hotkey/recording_mode.h"

namespace vornask {

enum class HookKind : std::uint8_t {
    pressed,      // of `mode`'s hotkey
    released,     // of `mode`'s hotkey
    aborted,      // `mode`'s hotkey was abandoned half-pressed
    esc_cancel,
    reset,        // desktop switch or screen lock
    capture_key,  // `vk` went down or up while the hotkey recorder listens
    capture_end,
};

// A decision of the hook.
struct HookCode {
    HookKind kind = HookKind::pressed;
    RecordingMode mode = RecordingMode::dictation;
    std::uint16_t vk = 0;
    bool down = false;

    bool operator==(const HookCode&) const = default;
};

constexpr HookCode hook_code(HookKind kind, RecordingMode mode = RecordingMode::dictation) {
    return {.kind = kind, .mode = mode};
}
constexpr HookCode capture_key_code(std::uint16_t vk, bool down) {
    return {.kind = HookKind::capture_key, .vk = vk, .down = down};
}

// Instants of the hook are monotonic.
using HookClock = std::chrono::steady_clock;
using HookInstant = HookClock::time_point;

struct HotkeyBinding {
    Hotkey hotkey;
    RecordingMode mode = RecordingMode::dictation;
};

// The armed binding and the key whose press armed it.
struct PendingCombo {
    std::size_t binding_index = 0;
    std::uint16_t trigger = 0;
};

inline constexpr std::size_t kKeyTableSize = 256;

// Codes decided under the lock, handed to the sink once it is released.
class HookOutbox {
public:
    void add(HookCode code) { codes_[count_++] = code; }
    bool empty() const { return count_ == 0; }
    std::span<const HookCode> codes() const { return {codes_.data(), count_}; }
    void clear() { count_ = 0; }

private:
    // One key event reports at most a capture end, an abort and a press.
    std::array<HookCode, 4> codes_{};
    std::uint8_t count_ = 0;
};

// Every table is indexed by the low 8 bits of a virtual key.
struct HotkeyState {
    std::optional<PendingCombo> pending;
    // Written only by apply_hotkeys: dictation, then command.
    std::vector<HotkeyBinding> bindings;
    // Time of the last key-down seen for each key.
    std::array<std::optional<HookInstant>, kKeyTableSize> last_change{};
    // While set and not passed, every key goes to the hotkey recorder.
    std::optional<HookInstant> capture_deadline;
    std::array<bool, kKeyTableSize> down{};
    // The key-down was swallowed, so its key-up must be swallowed too.
    std::array<bool, kKeyTableSize> swallowed{};
    // Receives the hook's codes, in the order they were decided, once the
    // lock is released; it must not take this lock itself. Empty until
    // start-up installs it.
    std::function<void(HookCode)> sink;
    // What the holder of the lock decided to report; delivered when the
    // lock is released.
    HookOutbox outbox;
    // False while the hotkeys are paused from the tray.
    bool enabled = true;
    bool esc_cancel = true;
};

// A HotkeyState with its mutex. The program's owner builds one and hands it
// to the hooks and the commands; tests make their own.
class HotkeyStateCell {
public:
    // The state, locked. Releasing it hands what was reported meanwhile to
    // the sink, after the lock is gone.
    class Guard {
    public:
        Guard(HotkeyStateCell& cell) : cell_(&cell), lock_(cell.mutex_) {}
        Guard(Guard&&) = default;
        ~Guard() { unlock(); }
        HotkeyState* operator->() const { return &cell_->state_; }
        HotkeyState& operator*() const { return cell_->state_; }
        // Lets the hook release the lock before it replays keys.
        void unlock();

    private:
        HotkeyStateCell* cell_;
        std::unique_lock<std::mutex> lock_;
    };

    Guard lock() { return Guard(*this); }

    // Whether a recording or its processing is running. The controller sets
    // it; the hook reads it without the lock to decide whether Esc cancels.
    std::atomic<bool> recording{false};

private:
    std::mutex mutex_;
    HotkeyState state_;
    // Held from the release of the state's lock until its reports are
    // delivered, so reports reach the sink in the order they were decided.
    std::mutex delivery_mutex_;
};

// With the lock held: disarms an armed binding and reports its abort;
// nothing when no binding is armed.
void abort_pending_combo(HotkeyState& state);

// Checks the pair and installs it into the hook state: any half-pressed
// combination is dropped (its abort goes to the sink), the bindings become
// dictation's, then command's and the Esc-cancel flag is stored. On a
// failed check nothing changes and the message is returned. Touches only the
// armed binding, the bindings and the Esc-cancel flag.
Result<void> apply_hotkeys(HotkeyStateCell& cell, std::string_view dictation,
                           std::string_view command, bool esc_cancel);

}  // namespace vornask
