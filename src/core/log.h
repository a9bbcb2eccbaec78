#pragma once
// The program's only log: one line per message on standard error, the last
// 500 of them kept in memory for the log page.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vornask {

inline constexpr std::size_t kLogRingCapacity = 500;

// What the clock reports for one line: Unix seconds (may be negative before
// 1970) and the zone's bias in minutes, Windows style: UTC minus local time,
// so a zone east of Greenwich has a negative bias.
struct LogClockReading {
    std::int64_t unix_seconds = 0;
    std::int64_t bias_minutes = 0;
};
using LogClock = std::function<LogClockReading()>;

// "HH:MM:SS [LEVEL] message" for the given reading; a time before 1970 counts
// as the epoch itself. The message is kept as it is: one that holds a line
// break stays one line of the ring.
std::string format_log_line(const LogClockReading& now, std::string_view level,
                            std::string_view message);

void log_line(std::string_view level, std::string message);
void log_info(std::string_view message);
void log_warn(std::string_view message);
void log_error(std::string_view message);

// The ring's lines, oldest first.
std::vector<std::string> log_ring_lines();

// A module of the program carries a copy of this log; the program hands it
// its own log_line when it opens the module, and the copy passes every line
// on, so the module's lines reach the one log (and the log page) too.
using LogLineFn = void (*)(std::string_view level, std::string message);
void forward_log_to(LogLineFn program_log);

// Tests swap the clock and silence standard error; an empty clock restores
// the system's.
void set_log_clock(LogClock clock);
void set_log_to_stderr(bool enabled);
void clear_log_ring();

}  // namespace vornask
