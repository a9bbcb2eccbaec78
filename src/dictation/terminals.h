#pragma once
// Terminal programs: their selection is never read (Ctrl+C there would
// interrupt the running command), and each pastes with its own chord.
#include <string_view>

#include "dictation/foreground_target.h"
#include "dictation/insertion_platform.h"

namespace vornask {

// How a program takes a paste: the chord to press and the selection it
// pastes from.
struct PasteRoute {
    KeyChord chord;
    Selection selection = Selection::clipboard;

    bool operator==(const PasteRoute&) const = default;
};

// A terminal is known by the name of its executable or, for terminals
// written in a scripting language (Terminator, Guake), by its window's
// class; both compared without regard to ASCII letter case.
bool is_terminal_program(const ForegroundTarget& target);

// Ctrl+V for every program that is not a terminal.
PasteRoute paste_route(const ForegroundTarget& target);

}  // namespace vornask
