#pragma once
// What the log says of the asks to give the pages' memory back, one after
// each quiet spell of the HUD. A release is said every time, with what it
// did and how long it took. A failure is said when it begins a run of
// failures, or when it fails otherwise than the one before: an engine without
// the means says so once, not after every dictation, and a web process that
// failed after it had answered (killed during a release, say) is heard of
// again.
#include <chrono>
#include <optional>
#include <string>

#include "core/result.h"

namespace vornask {

class PageMemoryReports {
public:
    // The line for the answer to one ask, which took `took`; none when it
    // would only say the last failure again.
    std::optional<std::string> line(const Result<std::string>& answer, std::chrono::milliseconds took);

private:
    // The failure last said, while the asks keep failing.
    std::optional<std::string> failing_;
};

}  // namespace vornask
