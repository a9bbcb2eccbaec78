#include "core/log.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>

#include "core/text.h"

namespace vornask {
namespace {

LogClockReading system_clock_reading() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    time_t secs = ts.tv_sec;
    // localtime_r alone keeps the zone it met first; tzset looks again, so a
    // change of zone shows in the next line. tm_gmtoff already carries
    // daylight saving.
    tzset();
    localtime_r(&secs, &local);
    return {static_cast<std::int64_t>(ts.tv_sec), -static_cast<std::int64_t>(local.tm_gmtoff) / 60};
}

struct LogState {
    std::mutex mutex;
    std::deque<std::string> ring;
    LogClock clock;
    bool to_stderr = true;
};

LogState& state() {
    static auto* s = new LogState;  // never destroyed: threads may log during exit
    return *s;
}

std::int64_t floor_mod(std::int64_t value, std::int64_t m) {
    std::int64_t r = value % m;
    return r < 0 ? r + m : r;
}

// Rounds toward minus infinity: before local midnight of 1970-01-01 (the
// epoch seen from a zone west of Greenwich) a truncating division would put
// a half-hour zone's hour one too late.
std::int64_t floor_div(std::int64_t value, std::int64_t d) {
    return (value - floor_mod(value, d)) / d;
}

}  // namespace

std::string format_log_line(const LogClockReading& now, std::string_view level,
                            std::string_view message) {
    std::int64_t unix_seconds = now.unix_seconds < 0 ? 0 : now.unix_seconds;
    std::int64_t local = unix_seconds - now.bias_minutes * 60;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02lld:%02lld:%02lld [",
                  static_cast<long long>(floor_mod(floor_div(local, 3600), 24)),
                  static_cast<long long>(floor_mod(floor_div(local, 60), 60)),
                  static_cast<long long>(floor_mod(local, 60)));
    std::string line;
    line.reserve(16 + level.size() + message.size());
    line += stamp;
    line += level;
    line += "] ";
    line += message;
    return line;
}

namespace {

std::atomic<LogLineFn> program_log{nullptr};

}  // namespace

void forward_log_to(LogLineFn log) { program_log.store(log); }

void log_line(std::string_view level, std::string message) {
    if (LogLineFn forward = program_log.load()) {
        forward(level, std::move(message));
        return;
    }
    LogState& s = state();
    LogClock clock;
    bool to_stderr;
    {
        std::lock_guard lock(s.mutex);
        clock = s.clock;
        to_stderr = s.to_stderr;
    }
    std::string line = format_log_line(clock ? clock() : system_clock_reading(), level, message);
    if (to_stderr) {
        // On a terminal, text from a server or a file must not start a line
        // of its own or send the terminal its control codes.
        std::string out = escape_control_chars(line) + '\n';
        std::fwrite(out.data(), 1, out.size(), stderr);
    }
    std::lock_guard lock(s.mutex);
    if (s.ring.size() >= kLogRingCapacity) s.ring.pop_front();
    s.ring.push_back(std::move(line));
}

void log_info(std::string_view message) { log_line("INFO", std::string(message)); }
void log_warn(std::string_view message) { log_line("WARN", std::string(message)); }
void log_error(std::string_view message) { log_line("ERROR", std::string(message)); }

std::vector<std::string> log_ring_lines() {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    return {s.ring.begin(), s.ring.end()};
}

void set_log_clock(LogClock clock) {
    std::lock_guard lock(state().mutex);
    state().clock = std::move(clock);
}

void set_log_to_stderr(bool enabled) {
    std::lock_guard lock(state().mutex);
    state().to_stderr = enabled;
}

void clear_log_ring() {
    std::lock_guard lock(state().mutex);
    state().ring.clear();
}

}  // namespace vornask
