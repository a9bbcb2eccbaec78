/*
 * Checks how a new pair of hotkey texts reaches the hook state that a HotkeyStateCell holds behind
 * a lock. The tests seed a cell with known values, call apply_hotkeys, then lock the cell and read
 * back the bindings, the Esc flag and the armed combo. An armed combo has to end in an aborted
 * code sent to the sink, while a refused text must leave everything as it was, the armed combo
 * included.
 */
#include "hotkey/hook_state.h"

#include <gtest/gtest.h>

#include "parsed_hotkey.h"

namespace vornask {
namespace {

// A cell with a recording sink and some state that apply_hotkeys must leave
// alone.
struct Fixture {
    HotkeyStateCell cell;
    std::vector<HookCode> codes;
    HookInstant deadline = HookInstant{} + std::chrono::seconds(42);

    Fixture() {
        auto s = cell.lock();
        // The sink keeps a pointer to this fixture, so a Fixture must stay where it was built; a
        // copy would go on recording into the first object's codes.
        s->sink = [this](HookCode code) { codes.push_back(code); };
        s->enabled = false;
        // One slot is filled in each table, so a call that cleared or rebuilt the tables would
        // show up in expect_untouched_tables.
        s->down[0xA5] = true;
        s->swallowed[0xA5] = true;
        s->last_change[0xA5] = HookInstant{} + std::chrono::seconds(1);
        s->capture_deadline = deadline;
    }

    void expect_untouched_tables() {
        auto s = cell.lock();
        EXPECT_FALSE(s->enabled);
        EXPECT_TRUE(s->down[0xA5]);
        EXPECT_TRUE(s->swallowed[0xA5]);
        EXPECT_EQ(s->last_change[0xA5], HookInstant{} + std::chrono::seconds(1));
        EXPECT_EQ(s->capture_deadline, deadline);
        ASSERT_TRUE(s->sink);
    }
};

TEST(ApplyHotkeys, InstallsBothBindingsInOrder) {
    Fixture f;
    ASSERT_TRUE(apply_hotkeys(f.cell, "RAlt", "RCtrl+A", false));
    auto s = f.cell.lock();
    ASSERT_EQ(s->bindings.size(), 2u);
    EXPECT_EQ(s->bindings[0].hotkey, hk("RAlt"));
    EXPECT_EQ(s->bindings[0].mode, RecordingMode::dictation);
    EXPECT_EQ(s->bindings[1].hotkey, hk("RCtrl+A"));
    EXPECT_EQ(s->bindings[1].mode, RecordingMode::command);
    EXPECT_FALSE(s->esc_cancel);
    // expect_untouched_tables locks the cell itself, so this lock has to be let go first.
    s.unlock();
    f.expect_untouched_tables();
    EXPECT_TRUE(f.codes.empty());
}

TEST(ApplyHotkeys, AbortsTheArmedBindingAndReportsIt) {
    Fixture f;
    ASSERT_TRUE(apply_hotkeys(f.cell, "RAlt", "RCtrl", true));
    // The 1 is an index into bindings: entry 1 is the command hotkey, so the code expected below
    // carries RecordingMode::command. The temporary lock ends with this statement, which leaves
    // the cell free for the next call.
    f.cell.lock()->pending = PendingCombo{1, 0xA3};
    ASSERT_TRUE(apply_hotkeys(f.cell, "RAlt", "RCtrl", true));
    EXPECT_EQ(f.codes, std::vector<HookCode>{hook_code(HookKind::aborted, RecordingMode::command)});
    EXPECT_FALSE(f.cell.lock()->pending);
    f.expect_untouched_tables();
}

TEST(ApplyHotkeys, FailureChangesNothing) {
    Fixture f;
    ASSERT_TRUE(apply_hotkeys(f.cell, "RAlt", "RCtrl", false));
    f.cell.lock()->pending = PendingCombo{0, 0xA5};

    struct Case { std::string_view dictation, command, message; };
    const Case cases[] = {
        {"Esc", "RCtrl", "听写快捷键：不认识的按键「Esc」"},
        {"RAlt", "Ctrl+", "改写快捷键：快捷键格式不对：「Ctrl+」"},
        {"RAlt", "RAlt", "听写和改写的快捷键不能相同"},
    };
    for (const auto& c : cases) {
        // Esc is passed as true while the installed value is false, so a call that stored the flag
        // before it checked the texts would be caught below.
        auto result = apply_hotkeys(f.cell, c.dictation, c.command, true);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.message);
        auto s = f.cell.lock();
        ASSERT_EQ(s->bindings.size(), 2u);
        EXPECT_EQ(s->bindings[0].hotkey, hk("RAlt"));
        EXPECT_EQ(s->bindings[1].hotkey, hk("RCtrl"));
        EXPECT_FALSE(s->esc_cancel);
        ASSERT_TRUE(s->pending);  // the held hotkey is not dropped
        EXPECT_EQ(s->pending->trigger, 0xA5);
    }
    EXPECT_TRUE(f.codes.empty());
    f.expect_untouched_tables();
}

TEST(AbortPendingCombo, WithoutSinkOnlyDisarms) {
    HotkeyState state;
    state.bindings = {{hk("RAlt"), RecordingMode::dictation}, {hk("RCtrl"), RecordingMode::command}};
    state.pending = PendingCombo{0, 0xA5};
    abort_pending_combo(state);
    EXPECT_FALSE(state.pending);
    abort_pending_combo(state);  // nothing armed: nothing happens
    EXPECT_FALSE(state.pending);
}

TEST(HookCode, CarriesWhatItsKindNeeds) {
    EXPECT_EQ(hook_code(HookKind::pressed, RecordingMode::command),
              (HookCode{.kind = HookKind::pressed, .mode = RecordingMode::command}));
    // Without a mode argument the code still holds a definite one, dictation, so codes of that
    // kind compare equal.
    EXPECT_EQ(hook_code(HookKind::aborted).mode, RecordingMode::dictation);
    const HookCode key = capture_key_code(0xA2, true);
    EXPECT_EQ(key.kind, HookKind::capture_key);
    EXPECT_EQ(key.vk, 0xA2);
    EXPECT_TRUE(key.down);
    EXPECT_NE(capture_key_code(0x41, false), capture_key_code(0x41, true));
}

TEST(ApplyHotkeys, ChangesOnlyTheCellItIsGiven) {
    HotkeyStateCell first, second;
    ASSERT_TRUE(apply_hotkeys(first, "Ctrl+Space", "F9", true));
    auto s = first.lock();
    ASSERT_EQ(s->bindings.size(), 2u);
    EXPECT_EQ(s->bindings[1].hotkey, hk("F9"));
    EXPECT_TRUE(second.lock()->bindings.empty());
}

}  // namespace
}  // namespace vornask
