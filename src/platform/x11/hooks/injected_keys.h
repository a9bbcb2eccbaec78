#pragma once
// Key events this program sends through XTest from anywhere but the hooks
// themselves (pasting, typing). Each is noted just before it is sent, so
// the hooks can tell it from the user's keys when it comes back through the
// XTest device, while XTest input from other programs still counts as the
// user's.
namespace vornask {

// Notes one event about to be sent.
void note_injected_key(int keycode, bool press);

// True (and forgets it) when an event like this one was noted and has not
// come back yet. Notes older than a couple of seconds are dropped: their
// event went somewhere the hooks never saw.
bool take_injected_key(int keycode, bool press);

}  // namespace vornask
