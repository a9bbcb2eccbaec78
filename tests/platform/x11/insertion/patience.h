#pragma once
#include <chrono>

namespace vornask {

// How long an answer from the other side (the owner thread, the X server, a
// selection's owner) may take where a test is not about the program's own
// limits, which a loaded machine outruns (at a load of 39 on 8 cores a
// snapshot ended at its 1 s with 4 of 6 targets): a stop for a run that
// hangs only. No single answer can take longer than the case around it, and
// the longest case in the sanitizer build at a load of 33-39 took 14.4 s.
inline constexpr std::chrono::seconds kPatience{60};

}  // namespace vornask
