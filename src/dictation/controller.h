#pragma once
// The recording state machine. It takes one inbox event (or a wake-up at its
// deadline) on the controller thread, acts through its ports, and tells the
// loop when it next wants to be woken: for the 250 ms tick or for a hold
// timer, which it keeps as a due time instead of a sleeping thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dictation/controller_event.h"
#include "dictation/controller_ports.h"
#include "dictation/live_tap.h"

namespace vornask {

inline constexpr auto kControllerTick = std::chrono::milliseconds(250);
inline constexpr auto kHoldDelay = std::chrono::milliseconds(150);
inline constexpr auto kTapThreshold = std::chrono::milliseconds(300);
// A hotkey recording whose trigger key has gone this long without news is
// given up, unless the system still reports the key held.
inline constexpr auto kSilentHoldGiveUpAfter = std::chrono::seconds(60);
// How long such a key may be reported up while its release has not reached
// the controller before the release counts as lost: the server knows of a
// release before the hook has handed it on, and a busy machine widens that.
inline constexpr auto kUnseenReleaseGrace = std::chrono::seconds(1);
inline constexpr std::uint16_t kVkPause = 0x13;

struct ActiveRecording {
    std::optional<LiveStream> live;
    ForegroundTarget target;
    DictationInstant pressed_at;
    DictationInstant started_at;
    std::uint64_t serial = 0;
    std::shared_ptr<LiveTap> tap;  // null: the endpoint uploads
    std::uint8_t mode = 0;
    // When a tick first found the silent trigger reported up.
    std::optional<DictationInstant> trigger_up_since;
    bool locked = false;
    bool second_press = false;
    bool hud_shown = false;
    bool button = false;
};

struct ControllerState {
    struct Idle {};
    struct StartRejected {
        std::string error;
        std::uint64_t serial = 0;
        std::uint8_t mode = 0;
    };
    struct Recording {
        ActiveRecording recording;
    };
    struct Processing {
        std::uint64_t serial = 0;
        CancelFlag cancel;
        std::uint8_t mode = 0;
        bool button = false;
    };
    std::variant<Idle, StartRejected, Recording, Processing> value;
};

class Controller {
public:
    // `inbox` goes into every processing job, so its run can report its end;
    // the controller does not keep its inbox open by itself.
    Controller(ControllerPorts& ports, WeakSender<ControllerEvent> inbox);

    // Handles one event that arrived at `now`; returns the next deadline.
    DictationInstant handle(const ControllerEvent& event, DictationInstant now);
    // The deadline passed with no event: a due hold timer fires, else the
    // tick runs. Returns the next deadline.
    DictationInstant wake(DictationInstant now);
    // When the loop should wake if no event comes, as of `now`.
    DictationInstant deadline(DictationInstant now) const;

    const ControllerState& state() const { return state_; }

private:
    struct HoldTimer {
        DictationInstant due;
        std::uint64_t serial = 0;
    };

    ControllerState dispatch(ControllerState state, const ControllerEvent& event, DictationInstant now);
    ControllerState on_idle(const ControllerEvent& event, DictationInstant now);
    ControllerState on_rejected(ControllerState::StartRejected state, const ControllerEvent& event);
    ControllerState on_recording(ActiveRecording recording, const ControllerEvent& event);
    ControllerState on_processing(ControllerState::Processing state, const ControllerEvent& event);
    ControllerState on_key_while_recording(ActiveRecording recording, const ControllerEvent::KeyEvent& key);
    ControllerState release_rule(ActiveRecording recording, DictationInstant released_at);
    ControllerState tick(ActiveRecording recording, DictationInstant now);

    ControllerState start_recording(std::uint8_t mode, DictationInstant pressed_at, bool button);
    ControllerState reject_start(std::string message, std::uint8_t mode, DictationInstant pressed_at,
                                 bool button);
    ControllerState microphone_failed(const std::string& message, std::uint8_t mode, bool button);
    ControllerState show_start_error(const ControllerState::StartRejected& rejected);
    ControllerState cancel_recording(ActiveRecording recording, std::optional<std::string> text);
    ControllerState stop_and_process(ActiveRecording recording);
    void show_recording_hud(ActiveRecording& recording);
    void spawn_hold_timer(std::uint64_t serial, DictationInstant pressed_at);
    void fire_due_timers(DictationInstant until);

    ControllerPorts& ports_;
    WeakSender<ControllerEvent> inbox_;
    std::uint64_t serial_ = 0;
    ControllerState state_;
    std::vector<HoldTimer> hold_timers_;
};

// The length limit in seconds: at least 10, and at most 800 while nothing
// streams (the upload limit).
std::uint64_t recording_limit_secs(std::uint64_t max_record_secs, bool streaming);

}  // namespace vornask
