/*
 * Queues the hook's reports under the state's lock and delivers them once it is free. Whoever
 * holds the lock adds codes to the outbox; unlock(), called directly or by the guard's destructor,
 * empties it into the sink.
 */
#include "hotkey/hook_state.h"

#include "core/thread.h"

namespace vornask {

void HotkeyStateCell::Guard::unlock() {
    // Makes a second release harmless: the destructor calls this again after an explicit unlock.
    if (!lock_.owns_lock()) return;
    HotkeyState& state = cell_->state_;
    if (state.outbox.empty()) {
        lock_.unlock();
        return;
    }
    HookOutbox reports = state.outbox;
    state.outbox.clear();
    std::function<void(HookCode)> sink = state.sink;
    // Taken while the state is still locked, so a thread that decides later codes cannot deliver
    // them first.
    std::lock_guard delivering(cell_->delivery_mutex_);
    lock_.unlock();
    if (!sink) return;
    // A sink that throws must not end the thread that released the lock.
    for (HookCode code : reports.codes()) run_guarded("hotkey sink", [&] { sink(code); });
}

void abort_pending_combo(HotkeyState& state) {
    if (!state.pending) return;
    std::size_t index = state.pending->binding_index;
    state.pending.reset();
    if (!state.sink) return;
    RecordingMode mode = index < state.bindings.size() ? state.bindings[index].mode
                                                       : static_cast<RecordingMode>(index);
    state.outbox.add(hook_code(HookKind::aborted, mode));
}

Result<void> apply_hotkeys(HotkeyStateCell& cell, std::string_view dictation,
                           std::string_view command, bool esc_cancel) {
    auto pair = TRY(validate_hotkey_pair(dictation, command));
    auto state = cell.lock();
    // Goes before the clear, because the abort finds its mode through the old bindings.
    abort_pending_combo(*state);
    state->bindings.clear();
    state->bindings.push_back({std::move(pair.dictation), RecordingMode::dictation});
    state->bindings.push_back({std::move(pair.command), RecordingMode::command});
    state->esc_cancel = esc_cancel;
    return {};
}

}  // namespace vornask
