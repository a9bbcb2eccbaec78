#pragma once
// The recording state machine. It takes one inbox event (or a wake-up at its
// deadline) with a snapshot of the world read just before, and returns what
// to do and when it next wants to be woken: for the 250 ms tick or for a hold
// timer, which it keeps as a due time instead of a sleeping thread. It does
// nothing to the world itself, not even to the objects it hands on (a run's
// cancel flag, the microphone's tap into a realtime session): every effect is
// an action. An action whose result it needs (the focused window, the
// microphone's answer, the realtime session) ends its step, and the result
// comes back through `answer`.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dictation/controller_action.h"
#include "dictation/controller_event.h"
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
    RecordingMode mode = RecordingMode::dictation;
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
        RecordingMode mode = RecordingMode::dictation;
    };
    // Between the checks of a start and the microphone's answer.
    struct Starting {
        ForegroundTarget target;
        DictationInstant pressed_at;
        std::shared_ptr<LiveTap> tap;
        RecordingMode mode = RecordingMode::dictation;
        bool button = false;
    };
    struct Recording {
        ActiveRecording recording;
    };
    // Waiting for the microphone to stop, to hand on what it recorded or,
    // for a cancel, to drop it.
    struct Stopping {
        ActiveRecording recording;
        bool cancelled = false;
        std::optional<std::string> cancel_text;
    };
    struct Processing {
        std::uint64_t serial = 0;
        CancelFlag cancel;
        std::shared_ptr<DeliveryClaim> claim;
        RecordingMode mode = RecordingMode::dictation;
        bool button = false;
    };
    std::variant<Idle, StartRejected, Starting, Recording, Stopping, Processing> value;
};

class Controller {
public:
    // `inbox` goes into every processing job, so its run can report its end;
    // the controller does not keep its inbox open by itself.
    explicit Controller(WeakSender<ControllerEvent> inbox);

    // Handles one event from the inbox.
    ControllerStep handle(const ControllerEvent& event, const ControllerSnapshot& world);
    // The answer to the last step's last action; `world.now` is when it came.
    ControllerStep answer(ControllerAnswer answer, const ControllerSnapshot& world);
    // The deadline passed with no event: a due hold timer fires, else the
    // tick runs.
    ControllerStep wake(const ControllerSnapshot& world);
    // When the loop should wake if no event comes, as of `now`.
    DictationInstant deadline(DictationInstant now) const;

    const ControllerState& state() const { return state_; }

private:
    struct HoldTimer {
        DictationInstant due;
        std::uint64_t serial = 0;
    };
    // What a call still has to go through once an answer has come: the hold
    // timers due by `timers_until`, then `event`, then the tick if no timer
    // fired.
    struct Pending {
        DictationInstant timers_until;
        std::optional<ControllerEvent> event;
        bool tick = false;
        bool timer_fired = false;
    };
    // One call: the world it reads and the step it builds.
    struct Turn {
        explicit Turn(const ControllerSnapshot& read) : world(read) {}

        const ControllerSnapshot& world;
        std::vector<ControllerAction> actions;
        // Set by an answered action, which ends the step.
        bool awaiting_answer = false;

        void act(ControllerAction::Value action);
        void log(ControllerAction::Log::Level level, std::string text);
    };

    ControllerStep run(Turn& turn);
    bool take_due_timer(DictationInstant until, std::uint64_t& serial);

    ControllerState dispatch(Turn& turn, ControllerState state, const ControllerEvent& event);
    ControllerState on_answer(Turn& turn, ControllerState state, ControllerAnswer answer);
    ControllerState on_idle(Turn& turn, const ControllerEvent& event);
    ControllerState on_rejected(Turn& turn, ControllerState::StartRejected state,
                                const ControllerEvent& event);
    ControllerState on_recording(Turn& turn, ActiveRecording recording, const ControllerEvent& event);
    ControllerState on_processing(Turn& turn, ControllerState::Processing state,
                                  const ControllerEvent& event);
    // The run no longer holds the hotkey: its text is in, or it has ended.
    ControllerState run_let_go(Turn& turn, const ControllerState::Processing& state);
    ControllerState on_quit(Turn& turn, ControllerState state);
    ControllerState on_key_while_recording(Turn& turn, ActiveRecording recording,
                                           const ControllerEvent::KeyEvent& key);
    ControllerState release_rule(Turn& turn, ActiveRecording recording, DictationInstant released_at);
    ControllerState tick(Turn& turn, ActiveRecording recording);

    ControllerState start_recording(Turn& turn, RecordingMode mode, DictationInstant pressed_at, bool button);
    ControllerState open_microphone(Turn& turn, ControllerState::Starting starting, ForegroundTarget target);
    ControllerState microphone_answered(Turn& turn, ControllerState::Starting starting,
                                        const AudioStartOutcome& opened);
    ControllerState reject_start(Turn& turn, std::string message, RecordingMode mode,
                                 DictationInstant pressed_at, bool button);
    ControllerState microphone_failed(Turn& turn, const std::string& message, RecordingMode mode,
                                      bool button);
    ControllerState show_start_error(Turn& turn, const ControllerState::StartRejected& rejected);
    ControllerState cancel_recording(Turn& turn, ActiveRecording recording, std::optional<std::string> text);
    ControllerState cancelled(Turn& turn, ActiveRecording recording, const std::optional<std::string>& text);
    ControllerState stop_and_process(Turn& turn, ActiveRecording recording);
    ControllerState process(Turn& turn, ActiveRecording recording, std::optional<RecordedAudio> audio);
    ControllerState show_recording_hud(Turn& turn, ActiveRecording recording);
    ControllerState live_started(Turn& turn, ActiveRecording recording, Result<LiveStream> live);
    void show_recording_phase(Turn& turn, const ActiveRecording& recording);
    void schedule_hold_timer(DictationInstant now, std::uint64_t serial, DictationInstant pressed_at);

    WeakSender<ControllerEvent> inbox_;
    std::uint64_t serial_ = 0;
    ControllerState state_;
    std::vector<HoldTimer> hold_timers_;
    std::optional<Pending> pending_;
    // Set by Quit: every later event is ignored.
    bool quit_ = false;
};

// The length limit in seconds: at least 10, and at most 800 while nothing
// streams (the upload limit).
std::uint64_t recording_limit_secs(std::uint64_t max_record_secs, bool streaming);


// Carries out a step, one action at a time through `carry` (which returns the
// action's answer, if it has one). When the step's last action is answered,
// the answer goes back to the machine with the world that `refresh` brings up
// to date, until a step needs no answer; returns the machine's next deadline.
template <class Carry, class Refresh>
DictationInstant carry_out_step(Controller& controller, ControllerStep step, ControllerSnapshot& world,
                                Carry&& carry, Refresh&& refresh) {
    while (true) {
        std::optional<ControllerAnswer> answer;
        for (ControllerAction& action : step.actions) answer = carry(action);
        if (!answer) return step.deadline;
        refresh(world);
        step = controller.answer(std::move(*answer), world);
    }
}

}  // namespace vornask
