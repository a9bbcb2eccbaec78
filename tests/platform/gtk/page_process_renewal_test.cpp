/*
 * Checks when PageProcessRenewal asks for the page process to be started again, judging by the
 * memory left after each release. The lowest figure since the process started is the floor, and
 * the answer is yes once a figure lies more than kGrowthKib above it while no page is shown. Each
 * case replays its steps on one fresh object, since the floor carries over between releases until
 * process_started clears it.
 */
#include "platform/gtk/page_process_renewal.h"

#include <gtest/gtest.h>

#include <vector>

namespace vornask {
namespace {

constexpr std::uint64_t kGrowth = PageProcessRenewal::kGrowthKib;

// One thing the process does: a release that leaves it at `kept_kib` (with a
// page window on screen or not), or a start of a new process.
struct Step {
    std::uint64_t kept_kib = 0;
    bool shown = false;
    bool started = false;
};
constexpr Step released(std::uint64_t kib) { return {kib, false, false}; }
constexpr Step released_while_shown(std::uint64_t kib) { return {kib, true, false}; }
constexpr Step started() { return {0, false, true}; }

// A start step has no entry in renew, so the case where the new process sets its own floor has
// five steps but four answers.
struct RenewalCase {
    const char* name;
    std::vector<Step> steps;
    // The release steps' answers, in turn.
    std::vector<bool> renew;
};

TEST(PageProcessRenewal, StartsTheProcessAgainOnceItGrewPastItsFloorWhileNoPageShows) {
    const std::uint64_t floor = 35'000;
    const RenewalCase cases[] = {
        {"growth up to the bound is kept",
         {released(floor), released(floor + kGrowth / 2), released(floor + kGrowth)},
         {false, false, false}},
        {"growth past the bound starts it again",
         {released(floor), released(floor + 1'000), released(floor + kGrowth + 1)},
         {false, false, true}},
        {"the first release sets the floor, however high",
         {released(floor + 10 * kGrowth), released(floor + 10 * kGrowth + 1'000)},
         {false, false}},
        {"a lower figure after a later release lowers the floor",
         {released(floor + kGrowth), released(floor), released(floor + kGrowth + 1)},
         {false, false, true}},
        {"not while a page is shown, but at the next release after",
         {released(floor), released_while_shown(floor + 2 * kGrowth), released(floor + 2 * kGrowth)},
         {false, false, true}},
        {"the new process sets its own floor",
         {released(floor), released(floor + kGrowth + 1), started(), released(floor + 3 * kGrowth),
          released(floor + 3 * kGrowth + 1'000)},
         {false, true, false, false}},
        {"a process that ended unasked starts over too",
         {released(floor), started(), released(floor + 2 * kGrowth), released(floor + 2 * kGrowth)},
         {false, false, false}},
    };
    for (const RenewalCase& c : cases) {
        SCOPED_TRACE(c.name);
        PageProcessRenewal renewal;
        std::vector<bool> renew;
        for (const Step& step : c.steps) {
            if (step.started) {
                // Can directly follow the call made after a yes below, so two starts with no
                // release between them must still leave the next release to set the floor.
                renewal.process_started();
                continue;
            }
            // With a lowered floor, floor + kGrowth + 1 is only 1 KiB above the first figure but
            // kGrowth + 1 above the second, so the answer is yes.
            bool again = renewal.after_release(step.kept_kib, step.shown);
            renew.push_back(again);
            // The program starts it again when told to.
            if (again) renewal.process_started();
        }
        EXPECT_EQ(renew, c.renew);
    }
}

}  // namespace
}  // namespace vornask
