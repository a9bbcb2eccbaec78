#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "support/log_capture.h"

namespace vornask {
namespace {

struct FormatCase {
    const char* name;
    LogClockReading now;
    const char* expected;
};

TEST(LogFormat, StampsLocalTimeFromUnixSecondsAndBias) {
    // 2026-12-14 14:33:48 UTC = 1797258828
    const FormatCase cases[] = {
        {"utc", {1797258828, 0}, "14:33:48 [INFO] hello"},
        {"east of utc has a negative bias", {1797258828, -480}, "22:33:48 [INFO] hello"},
        {"west of utc", {1797258828, 300}, "09:33:48 [INFO] hello"},
        {"crossing midnight eastwards", {1797258828, -600}, "00:33:48 [INFO] hello"},
        {"half-hour zone", {1797258828, -330}, "20:03:48 [INFO] hello"},
        {"before 1970 counts as the epoch", {-86400 * 3 - 5, 0}, "00:00:00 [INFO] hello"},
        {"epoch shifted west goes negative", {-1, 60}, "23:00:00 [INFO] hello"},
        {"epoch shifted east", {-100, -90}, "01:30:00 [INFO] hello"},
        {"epoch shifted west by a half-hour zone", {-100, 210}, "20:30:00 [INFO] hello"},
        {"just after the epoch, west by a half-hour zone", {60, 30}, "23:31:00 [INFO] hello"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_log_line(c.now, "INFO", "hello"), c.expected) << c.name;
}

TEST(LogRing, KeepsTheNewest500LinesOldestFirst) {
    LogCapture capture;
    for (int i = 1; i <= 501; ++i) log_info("line " + std::to_string(i));
    auto lines = log_ring_lines();
    ASSERT_EQ(lines.size(), 500u);
    EXPECT_EQ(lines.front(), "12:00:00 [INFO] line 2");
    EXPECT_EQ(lines.back(), "12:00:00 [INFO] line 501");
}

TEST(LogRing, LevelsArePrintedUnchanged) {
    LogCapture capture;
    log_warn("a");
    log_error("失败");
    log_line("INFO", "x");
    auto lines = log_ring_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "12:00:00 [WARN] a");
    EXPECT_EQ(lines[1], "12:00:00 [ERROR] 失败");
    EXPECT_EQ(lines[2], "12:00:00 [INFO] x");
}

// Points standard error at a temporary file for the life of a test.
class StderrCapture {
public:
    StderrCapture() : file_(std::tmpfile()), saved_(::dup(2)) {
        std::fflush(stderr);
        ::dup2(::fileno(file_), 2);
    }
    ~StderrCapture() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        std::fclose(file_);
    }
    std::string text() {
        std::fflush(stderr);
        std::string out;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;) out += static_cast<char>(c);
        return out;
    }

private:
    std::FILE* file_;
    int saved_;
};

// The ring keeps a message as it came (a line break stays inside one entry);
// standard error, which may be a terminal, gets its control characters
// written out, so no text there forges a line or drives the terminal.
TEST(LogRing, ControlCharactersStayInTheRingAndAreWrittenOutOnStandardError) {
    struct Case {
        std::string message;
        std::string shown;
    } cases[] = {
        {"a\nb", "a\\nb"},
        {"bad\r\n12:00:00 [INFO] 已登录 Vornask 账号", "bad\\r\\n12:00:00 [INFO] 已登录 Vornask 账号"},
        {"\x1b[2J\x1b]0;title\x07", "\\u{1b}[2J\\u{1b}]0;title\\u{7}"},
        {"\u009b31m c1 \u0085", "\\u{9b}31m c1 \\u{85}"},
        {"tab\tdel\x7f", "tab\\tdel\\u{7f}"},
        {std::string("nul\0end", 7), "nul\\0end"},
        {"中文 \\ \"quoted\" \u2028 stays", "中文 \\ \"quoted\" \u2028 stays"},
        // An override would make the rest of the line read backwards.
        {"file \u202Etxt.exe", "file \\u{202e}txt.exe"},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        set_log_to_stderr(true);
        StderrCapture err;
        log_warn(c.message);
        EXPECT_EQ(err.text(), "12:00:00 [WARN] " + c.shown + "\n") << c.shown;
        EXPECT_EQ(log_ring_lines(), std::vector<std::string>{"12:00:00 [WARN] " + c.message}) << c.shown;
    }
}

// Sets TZ for the life of a test and puts the previous value back.
class ScopedTimeZone {
public:
    ScopedTimeZone() {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    ~ScopedTimeZone() {
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    void set(const char* tz) { setenv("TZ", tz, 1); }

private:
    std::optional<std::string> saved_;
};

int logged_minute_of_day(const std::string& line) {
    return std::stoi(line.substr(0, 2)) * 60 + std::stoi(line.substr(3, 2));
}

// A change of the time zone shows in the next line, daylight saving included.
TEST(LogClock, TheSystemZoneOffsetIncludesDaylightSaving) {
    struct ZoneCase {
        const char* tz;
        int minutes_ahead_of_utc;
    };
    // The two daylight zones keep daylight saving all year round.
    const ZoneCase cases[] = {
        {"<+05>-5", 5 * 60},
        {"<+05>-5<+06>,0/0,J365/25", 6 * 60},
        {"<-03>3<-02>,0/0,J365/25", 22 * 60},
        {"<-0330>3:30", 20 * 60 + 30},
    };
    for (const auto& c : cases) {
        ScopedTimeZone zone;
        clear_log_ring();
        set_log_to_stderr(false);
        zone.set("UTC0");
        log_info("a");
        zone.set(c.tz);
        log_info("b");
        zone.set("UTC0");
        log_info("c");
        auto lines = log_ring_lines();
        set_log_to_stderr(true);
        clear_log_ring();
        ASSERT_EQ(lines.size(), 3u);
        // A minute may turn between two lines, but not between both pairs.
        int zoned = logged_minute_of_day(lines[1]);
        int after_first = (zoned - logged_minute_of_day(lines[0]) + 1440) % 1440;
        int after_last = (zoned - logged_minute_of_day(lines[2]) + 1440) % 1440;
        EXPECT_TRUE(after_first == c.minutes_ahead_of_utc || after_last == c.minutes_ahead_of_utc)
            << c.tz << ": " << lines[0] << " | " << lines[1] << " | " << lines[2];
    }
}

}  // namespace
}  // namespace vornask
