#pragma once
// Every decision of the keyboard and mouse hooks, free of any platform: for
// each key or mouse event, given the time it happened, the engine updates the
// hook state and answers whether the event is swallowed, which input to send
// afterwards and until when capture mode lasts. Its codes reach the state's
// sink once the lock is released, and the platform layer sends the input
// once the call has returned.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "hotkey/hook_state.h"

namespace vornask {

struct HookKeyEvent {
    std::uint16_t vk = 0;
    bool down = false;
    // Input the program injected itself, or input the system synthesises on
    // behalf of another key: passed on untouched and never reported.
    bool injected = false;
};

enum class HookMouseAction : std::uint8_t {
    left_down,
    right_down,
    middle_down,
    x_down,
    wheel,
    hwheel,
    other,  // moves, releases: never part of a hotkey decision
};

struct HookMouseEvent {
    HookMouseAction action = HookMouseAction::other;
    bool injected = false;
};

// One piece of input to send after a decision.
struct ReplayStep {
    enum class Kind : std::uint8_t {
        key,      // press or release `vk`
        current,  // send a copy of the event being decided (key or mouse)
    };
    Kind kind = Kind::key;
    std::uint16_t vk = 0;
    bool down = false;

    bool operator==(const ReplayStep&) const = default;
};

struct HookDecision {
    bool swallow = false;
    std::array<ReplayStep, 2> steps{};
    std::uint8_t step_count = 0;
    // While capture mode is on: when it runs out. The first event after it
    // ends capture mode.
    std::optional<HookInstant> capture_until;

    std::span<const ReplayStep> replay() const { return {steps.data(), step_count}; }
};

// What the platform can say about the keyboard at the moment it is asked.
class PhysicalKeys {
public:
    virtual ~PhysicalKeys() = default;
    // Whether the system reports the key as physically held; a key the
    // system cannot vouch for counts as up. The hook asks to forget a
    // modifier whose release it never saw; the controller asks before it
    // gives up a recording whose hotkey has been silent for long.
    virtual bool key_is_down(std::uint16_t vk) const = 0;
};

// A held key whose last press is more than this old lost its key-up: its
// next press is a fresh one and it no longer counts as held. A key-up that
// never arrived must not keep the key held for ever.
inline constexpr auto kKeyUpLostAfter = std::chrono::seconds(2);
inline constexpr auto kCaptureDuration = std::chrono::seconds(15);

class HookEngine {
public:
    HookEngine(HotkeyStateCell& cell, const PhysicalKeys& keys) : cell_(cell), keys_(keys) {}

    // `now` is the monotonic instant of the event.
    HookDecision on_key(const HookKeyEvent& event, HookInstant now);
    HookDecision on_mouse(const HookMouseEvent& event, HookInstant now);
    // The session's desktop changed (screen locked, user switched): every
    // held key counts as up and the controller is told to reset.
    void on_desktop_switch();

private:
    HookDecision decide_key(HotkeyState& state, const HookKeyEvent& event, HookInstant now);

    HotkeyStateCell& cell_;
    const PhysicalKeys& keys_;
};

// The hotkey recorder's start: drops a held hotkey (reporting its abort),
// forgets which presses were swallowed and opens capture for 15 s from `now`.
// Starting again during a capture starts a fresh 15 s.
void begin_hotkey_capture(HotkeyStateCell& cell, HookInstant now);
// Closes capture without reporting anything.
void end_hotkey_capture(HotkeyStateCell& cell);

// The tray's pause switch: pausing drops a held hotkey (reporting its abort)
// and turns the hotkeys off; resuming turns them on. Bindings stay.
void set_hotkeys_paused(HotkeyStateCell& cell, bool paused);

}  // namespace vornask
