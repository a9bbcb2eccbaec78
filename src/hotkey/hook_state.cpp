#include "hotkey/hook_state.h"

namespace vornask {

HotkeyStateCell& hotkey_state_cell() {
    // Never destroyed: the hook thread is not joined and may still run while
    // the process exits.
    static auto* cell = new HotkeyStateCell();
    return *cell;
}

HotkeyStateCell::Guard lock_hotkey_state() { return hotkey_state_cell().lock(); }

void abort_pending_combo(HotkeyState& state) {
    if (!state.pending) return;
    std::size_t index = state.pending->binding_index;
    state.pending.reset();
    if (!state.sink) return;
    std::uint8_t id = index < state.bindings.size() ? state.bindings[index].id
                                                    : static_cast<std::uint8_t>(index);
    state.sink(hook_code(HookKind::aborted, id));
}

Result<void> apply_hotkeys(HotkeyStateCell& cell, std::string_view dictation,
                           std::string_view command, bool esc_cancel) {
    auto pair = validate_hotkey_pair(dictation, command);
    if (!pair) return fail(pair.error());
    auto state = cell.lock();
    abort_pending_combo(*state);
    state->bindings.clear();
    state->bindings.push_back({std::move(pair->dictation), kDictationBindingId});
    state->bindings.push_back({std::move(pair->command), kCommandBindingId});
    state->esc_cancel = esc_cancel;
    return {};
}

Result<void> apply_hotkeys(std::string_view dictation, std::string_view command,
                           bool esc_cancel) {
    return apply_hotkeys(hotkey_state_cell(), dictation, command, esc_cancel);
}

}  // namespace vornask
