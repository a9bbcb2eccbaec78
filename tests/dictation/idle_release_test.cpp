/*
 * Plays scripted sequences of busy(), quiet() and check() calls against an IdleRelease with a
 * ten-second wait and compares the results with a table. The steps of a case run in order on one
 * object, so each result depends on the calls before it. Time enters only as arguments, so waits
 * of hours cost nothing to run.
 */
#include "dictation/idle_release.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vornask {
namespace {

using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;

// One event at `at` and what it must give: quiet() the time to look again
// (none when `look` is empty), check() `action`.
struct Step {
    enum Kind { busy, quiet, check } kind;
    // Offset from the case's start. busy() takes no time, so in a busy step this only places it
    // for the reader.
    ms at;
    // Also an offset from the start, not from this step: quiet at 2s with the 10s wait gives 12s.
    std::optional<ms> look = std::nullopt;
    // Comes after `look` in the braces, so a check that expects a release must fill `look` with {}
    // first.
    IdleReleaseAction action = IdleReleaseAction::none;
};

struct ScheduleCase {
    const char* name;
    std::vector<Step> steps;
};

constexpr auto kRelease = IdleReleaseAction::release;

TEST(IdleRelease, ReleasesOnceAfterTheHudStayedDownTheQuietWhile) {
    const ScheduleCase cases[] = {
        {"down the whole while: once, at its end",
         {{Step::busy, 0ms},
          {Step::quiet, 2s, 12s},
          {Step::check, 11'999ms},
          {Step::check, 12s, {}, kRelease},
          {Step::check, 60s}}},
        {"a late look still releases",
         {{Step::busy, 0ms}, {Step::quiet, 2s, 12s}, {Step::check, 5min, {}, kRelease}}},
        {"nothing at start-up, before the HUD was ever up",
         {{Step::check, 0ms}, {Step::quiet, 1s}, {Step::check, 1min}}},
        {"never while the HUD is up, however long",
         {{Step::busy, 0ms}, {Step::check, 10s}, {Step::check, 1h}}},
        {"a recording that starts meanwhile calls it off, and its end starts the wait again",
         {{Step::busy, 0ms},
          {Step::quiet, 2s, 12s},
          {Step::busy, 9s},
          {Step::check, 12s},
          {Step::quiet, 20s, 30s},
          {Step::check, 29'999ms},
          {Step::check, 30s, {}, kRelease}}},
        {"a second hide without a show keeps the first one's wait",
         {{Step::busy, 0ms}, {Step::quiet, 2s, 12s}, {Step::quiet, 8s}, {Step::check, 12s, {}, kRelease}}},
        {"after a release only a new showing leads to another",
         {{Step::busy, 0ms},
          {Step::quiet, 2s, 12s},
          {Step::check, 12s, {}, kRelease},
          {Step::quiet, 13s},
          {Step::check, 1h},
          {Step::busy, 2h},
          {Step::quiet, 2h + 1s, 2h + 11s},
          {Step::check, 2h + 11s, {}, kRelease}}},
    };
    const DictationInstant start = DictationInstant{} + 1h;
    for (const ScheduleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each case, so no pending wait carries over.
        IdleRelease idle(10s);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& step = c.steps[i];
            switch (step.kind) {
                case Step::busy: idle.busy(); break;
                case Step::quiet: {
                    std::optional<DictationInstant> look = idle.quiet(start + step.at);
                    std::optional<DictationInstant> expected;
                    // With no `look`, `expected` stays empty and the comparison still runs:
                    // quiet() must then return nothing.
                    if (step.look) expected = start + *step.look;
                    EXPECT_EQ(look, expected);
                    break;
                }
                // A step that names no action asserts none, which pins the boundary: nothing at
                // 11'999ms, release at exactly 12s.
                case Step::check: EXPECT_EQ(idle.check(start + step.at), step.action); break;
            }
        }
    }
}

}  // namespace
}  // namespace vornask
