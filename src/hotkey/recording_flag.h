#pragma once
// Whether a recording or its processing is running. The controller sets it;
// the keyboard hook reads it (without any lock) to decide whether Esc
// cancels.
#include <atomic>

namespace vornask {

std::atomic<bool>& recording_flag();

}  // namespace vornask
