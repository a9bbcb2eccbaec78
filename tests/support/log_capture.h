#pragma once
// Routes the log into an empty ring with a fixed clock (12:00:00 UTC) and a
// quiet standard error for the life of a test.
#include <algorithm>
#include <string>
#include <vector>

#include "core/log.h"

namespace vornask {

class LogCapture {
public:
    LogCapture() {
        clear_log_ring();
        set_log_to_stderr(false);
        set_log_clock([] { return LogClockReading{12 * 3600, 0}; });
    }
    ~LogCapture() {
        set_log_clock({});
        set_log_to_stderr(true);
        clear_log_ring();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const { return log_ring_lines(); }

    // Lines without the "12:00:00 " stamp, e.g. "[WARN] …".
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (auto& line : log_ring_lines()) out.push_back(line.substr(9));
        return out;
    }
};

}  // namespace vornask
