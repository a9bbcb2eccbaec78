#include "hotkey/hook_engine.h"


namespace vornask {

namespace {

HookDecision pass() { return {}; }

HookDecision swallow() {
    HookDecision d;
    d.swallow = true;
    return d;
}

HookDecision swallow_and_replay(ReplayStep first, ReplayStep second) {
    HookDecision d;
    d.swallow = true;
    d.steps = {first, second};
    d.step_count = 2;
    return d;
}

constexpr ReplayStep key_step(std::uint16_t vk, bool down) {
    return {ReplayStep::Kind::key, vk, down};
}
constexpr ReplayStep current_step() { return {ReplayStep::Kind::current, 0, false}; }

std::size_t slot(std::uint16_t vk) { return vk & 0xFF; }

void report(HotkeyState& state, HookCode code) {
    if (state.sink) state.outbox.add(code);
}

bool is_stale(const HotkeyState& state, std::uint16_t vk, HookInstant now) {
    const auto& last = state.last_change[slot(vk)];
    return last && now - *last > kKeyUpLostAfter;
}

bool groups_contain(const Hotkey& hotkey, std::uint16_t vk) {
    for (const auto& group : hotkey.groups)
        for (auto k : group)
            if (k == vk) return true;
    return false;
}

// Whether the release of `vk` ends the armed binding: its main key, or for a
// modifier-only binding any of its keys.
bool released_by(const Hotkey& hotkey, std::uint16_t vk) {
    return hotkey.key ? *hotkey.key == vk : groups_contain(hotkey, vk);
}

// First binding in order (dictation before command) that `vk` fires.
std::optional<std::size_t> find_matching_binding(const HotkeyState& state, std::uint16_t vk,
                                                  std::optional<std::size_t> excluded = {}) {
    for (std::size_t i = 0; i < state.bindings.size(); ++i) {
        if (excluded && *excluded == i) continue;
        if (hotkey_matches(state.bindings[i].hotkey, vk, state.down)) return i;
    }
    return std::nullopt;
}

RecordingMode binding_mode(const HotkeyState& state, std::size_t index) {
    return index < state.bindings.size() ? state.bindings[index].mode
                                         : static_cast<RecordingMode>(index);
}

void arm_pending_combo(HotkeyState& state, std::size_t index, std::uint16_t trigger) {
    state.pending = PendingCombo{index, trigger};
    report(state, hook_code(HookKind::pressed, binding_mode(state, index)));
}

// The armed binding was abandoned by another key or a click: its trigger's
// press was swallowed, so the application must now be given it, in front of
// the event that abandoned it. Returns the decision for that event.
HookDecision hand_back_trigger(HotkeyState& state, std::uint16_t trigger, HookInstant now) {
    bool was_swallowed = state.swallowed[slot(trigger)];
    state.swallowed[slot(trigger)] = false;
    if (is_stale(state, trigger, now)) {
        // Held for long without news: its release was probably lost.
        state.down[slot(trigger)] = false;
        return pass();
    }
    if (!was_swallowed) return pass();
    return swallow_and_replay(key_step(trigger, true), current_step());
}

HookDecision key_up(HotkeyState& state, std::uint16_t vk) {
    state.down[slot(vk)] = false;
    if (state.pending) {
        std::size_t index = state.pending->binding_index;
        if (index >= state.bindings.size() || released_by(state.bindings[index].hotkey, vk)) {
            state.pending.reset();
            report(state, hook_code(HookKind::released, binding_mode(state, index)));
        }
    }
    bool was_swallowed = state.swallowed[slot(vk)];
    state.swallowed[slot(vk)] = false;
    return was_swallowed ? swallow() : pass();
}

HookDecision key_down(HotkeyState& state, const PhysicalKeys& keys, bool recording, std::uint16_t vk,
                      HookInstant now) {
    // A modifier the hook still holds, that it did not swallow, and that the
    // system reports up, lost its release somewhere: forget it.
    for (auto m : kModifierKeys) {
        if (m == vk) continue;
        if (state.down[m] && !state.swallowed[m] && !keys.key_is_down(m)) state.down[m] = false;
    }
    state.down[slot(vk)] = true;
    bool stale = is_stale(state, vk, now);
    state.last_change[slot(vk)] = now;

    if (state.swallowed[slot(vk)]) {
        // Auto-repeat of a swallowed press stays swallowed; after a long
        // silence it is a new press whose release was lost.
        if (!stale) return swallow();
        if (state.pending && state.pending->trigger == vk) abort_pending_combo(state);
        state.swallowed[slot(vk)] = false;
    }

    if (!state.sink) return pass();

    if (vk == kVkEscape && state.esc_cancel && recording) {
        report(state, hook_code(HookKind::esc_cancel));
        state.swallowed[slot(vk)] = true;
        return swallow();
    }

    if (!state.enabled) return pass();

    if (state.pending) {
        std::size_t index = state.pending->binding_index;
        if (index < state.bindings.size()) {
            const Hotkey& armed = state.bindings[index].hotkey;
            // Keys pressed while a key combination is held reach the application.
            if (armed.key) return pass();
            if (groups_contain(armed, vk)) return pass();
        }
        // A foreign key while a modifier-only binding is held.
        std::uint16_t trigger = state.pending->trigger;
        state.pending.reset();
        report(state, hook_code(HookKind::aborted, binding_mode(state, index)));
        if (auto other = find_matching_binding(state, vk, index)) {
            arm_pending_combo(state, *other, vk);
            state.swallowed[slot(vk)] = true;
            return swallow();
        }
        return hand_back_trigger(state, trigger, now);
    }

    auto match = find_matching_binding(state, vk);
    if (!match) return pass();
    // An Alt or Win key the application saw go down would, on its release
    // alone, open a menu: a tap of the dummy key in between prevents that.
    bool need_dummy = false;
    for (auto m : {kVkLMenu, kVkRMenu, kVkLWin, kVkRWin})
        if (m != vk && state.down[m] && !state.swallowed[m]) need_dummy = true;
    arm_pending_combo(state, *match, vk);
    state.swallowed[slot(vk)] = true;
    if (need_dummy) return swallow_and_replay(key_step(kVkDummy, true), key_step(kVkDummy, false));
    return swallow();
}

}  // namespace

HookDecision HookEngine::on_key(const HookKeyEvent& event, HookInstant now) {
    if (event.injected) return pass();
    auto state = cell_.lock();
    HookDecision decision = decide_key(*state, event, now);
    decision.capture_until = state->capture_deadline;
    return decision;
}

HookDecision HookEngine::decide_key(HotkeyState& state, const HookKeyEvent& event,
                                      HookInstant now) {
    if (state.capture_deadline) {
        if (now > state.capture_deadline) {
            // The capture ran out unnoticed; this key is an ordinary one.
            state.capture_deadline.reset();
            report(state, hook_code(HookKind::capture_end));
        } else {
            state.down[slot(event.vk)] = event.down;
            if (event.vk == kVkEscape && event.down) {
                state.capture_deadline.reset();
                report(state, hook_code(HookKind::capture_end));
            } else {
                report(state, capture_key_code(event.vk, event.down));
            }
            return swallow();
        }
    }

    if (!event.down) return key_up(state, event.vk);
    return key_down(state, keys_, cell_.recording.load(std::memory_order_relaxed), event.vk, now);
}

HookDecision HookEngine::on_mouse(const HookMouseEvent& event, HookInstant now) {
    if (event.injected || event.action == HookMouseAction::other) return pass();
    auto state = cell_.lock();
    if (state->capture_deadline || !state->pending) return pass();
    std::size_t index = state->pending->binding_index;
    if (index < state->bindings.size() && state->bindings[index].hotkey.key) return pass();

    // A click or wheel turn while a modifier-only hotkey is held means the
    // user wanted the modifier, not the hotkey.
    std::uint16_t trigger = state->pending->trigger;
    state->pending.reset();
    report(*state, hook_code(HookKind::aborted, binding_mode(*state, index)));
    return hand_back_trigger(*state, trigger, now);
}

void HookEngine::on_desktop_switch() {
    auto state = cell_.lock();
    abort_pending_combo(*state);
    state->down.fill(false);
    state->swallowed.fill(false);
    report(*state, hook_code(HookKind::reset));
}

void begin_hotkey_capture(HotkeyStateCell& cell, HookInstant now) {
    auto state = cell.lock();
    abort_pending_combo(*state);
    state->swallowed.fill(false);
    state->capture_deadline = now + kCaptureDuration;
}

void end_hotkey_capture(HotkeyStateCell& cell) { cell.lock()->capture_deadline.reset(); }

void set_hotkeys_paused(HotkeyStateCell& cell, bool paused) {
    auto state = cell.lock();
    if (paused) abort_pending_combo(*state);
    state->enabled = !paused;
}

}  // namespace vornask
