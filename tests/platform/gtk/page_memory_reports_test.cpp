/*
 * Checks which lines PageMemoryReports gives for a run of release answers. A release gives a line
 * each time, while the same failure repeated in a row gives only one, said again once a release
 * has come between; a failure with another message gets its own line. Each case feeds its answers
 * in order to one fresh object, because a line depends on the answers before it.
 */
#include "platform/gtk/page_memory_reports.h"

#include <gtest/gtest.h>

#include <vector>

namespace vornask {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string kReleased = "网页进程已交还闲置内存（collected+released，12 ms）";
const std::string kNoMeans = "网页进程不能交还闲置内存：网页引擎里找不到所需的函数";
const std::string kGone = "网页进程不能交还闲置内存：Operation was cancelled";

// What each ask was answered, in turn: a release or a failure's message.
struct ReportCase {
    const char* name;
    std::vector<Result<std::string>> answers;
    Lines said;
};

TEST(PageMemoryReports, SayEveryReleaseAndEachSpellOfFailureOnce) {
    const ReportCase cases[] = {
        {"every release", {"collected+released", "collected+released"}, {kReleased, kReleased}},
        {"an engine without the means, once however often asked",
         {fail("网页引擎里找不到所需的函数"), fail("网页引擎里找不到所需的函数"),
          fail("网页引擎里找不到所需的函数")},
         {kNoMeans}},
        {"a failure after releases, and again after the next release",
         {"collected+released", fail("Operation was cancelled"), fail("Operation was cancelled"),
          "collected+released", fail("Operation was cancelled")},
         {kReleased, kGone, kReleased, kGone}},
        {"a failure of another kind", {fail("Operation was cancelled"), fail("网页引擎里找不到所需的函数")},
         {kGone, kNoMeans}},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        PageMemoryReports reports;
        Lines said;
        // No line means nothing new to say: the third case's five answers give four lines, its
        // second failure in a row adding none.
        for (const Result<std::string>& answer : c.answers)
            if (auto line = reports.line(answer, 12ms)) said.push_back(*line);
        EXPECT_EQ(said, c.said);
    }
}

}  // namespace
}  // namespace vornask
