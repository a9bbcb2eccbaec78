#include <gtest/gtest.h>

#include "platform/x11/hooks/injected_keys.h"

namespace vornask {
namespace {

// Each noted event is recognised once, by key and direction alike; the
// ledgers of two programs' parts do not see each other's notes.
TEST(InjectedKeys, EachNoteMatchesOneEventOfTheSameKeyAndDirection) {
    InjectedKeys ledger;
    ledger.note(38, true);
    ledger.note(38, false);
    ledger.note(38, true);
    struct Step {
        int keycode;
        bool press;
        bool ours;
    } steps[] = {
        {38, false, true}, {39, true, false}, {38, true, true},
        {38, true, true},  {38, true, false}, {38, false, false},
    };
    for (const auto& s : steps)
        EXPECT_EQ(ledger.take(s.keycode, s.press), s.ours) << s.keycode << (s.press ? " down" : " up");

    InjectedKeys other;
    ledger.note(40, true);
    EXPECT_FALSE(other.take(40, true));
    EXPECT_TRUE(ledger.take(40, true));
}

}  // namespace
}  // namespace vornask
