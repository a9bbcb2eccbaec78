#include <gtest/gtest.h>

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

TEST(LogRing, LevelsAndLineBreaksArePrintedUnchanged) {
    LogCapture capture;
    log_warn("a\nb");
    log_error("失败");
    log_line("INFO", "x");
    auto lines = log_ring_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "12:00:00 [WARN] a\nb");
    EXPECT_EQ(lines[1], "12:00:00 [ERROR] 失败");
    EXPECT_EQ(lines[2], "12:00:00 [INFO] x");
}

}  // namespace
}  // namespace vornask
