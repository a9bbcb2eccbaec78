/*
 * Checks the HUD from both of its outputs: the events its pages receive and the calls made on the
 * window platform. A test shows or hides a state, advances the fake clock to let timed work come
 * due, then compares the recorded events, placements and memory releases. Deadlines are probed one
 * millisecond early and then exactly on time. The JSON form of a state and the placement
 * arithmetic are also checked directly, without a desk.
 */
#include "dictation/hud.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include "fakes/fake_desktop.h"
#include "support/recording_event_sink.h"

namespace vornask {
namespace {

using namespace std::chrono_literals;

// The clock is passed twice, once to run the timers and once to tell the time, so a timer that
// comes due also sees the matching time. The fakes come before the HUD because it is built on
// them.
struct HudDesk {
    FakeClock clock;
    FakeHudPlatform platform;
    RecordingEventSink events;
    Hud hud{events, platform, clock, clock};

    std::vector<std::string> names() const { return events.names(); }
};

// A state in the working phase with no detail, for tests where only the text has to tell one state
// from another.
HudState state(std::string text) {
    return make_hud_state(HudPhase::working, RecordingMode::dictation, std::move(text), "");
}

// Compared as text rather than as parsed JSON, since parsing would hide a changed key order or
// added spaces. The quote in the text must be escaped, while the Chinese characters go out
// unescaped.
TEST(HudState, IsCompactJsonInTheFixedKeyOrder) {
    HudState s = make_hud_state(HudPhase::done, RecordingMode::command, "文字\"", "已输入");
    s.raw = "raw";
    s.scene = "写作";
    EXPECT_EQ(hud_state_json(s),
              R"({"phase":"done","mode":"command","text":"文字\"","detail":"已输入","raw":"raw","scene":"写作"})");
}

// Runs all twelve pairs of phase and mode. The empty strings in the expected text show that a
// field with nothing in it is still sent, not left out.
TEST(HudState, PhaseAndModeGoOutByThePagesNames) {
    const std::pair<HudPhase, std::string> phases[] = {
        {HudPhase::recording, "recording"}, {HudPhase::locked, "locked"}, {HudPhase::working, "working"},
        {HudPhase::done, "done"},           {HudPhase::warn, "warn"},     {HudPhase::error, "error"},
    };
    const std::pair<RecordingMode, std::string> modes[] = {{RecordingMode::dictation, "dictation"},
                                                           {RecordingMode::command, "command"}};
    for (const auto& [phase, phase_name] : phases) {
        for (const auto& [mode, mode_name] : modes) {
            SCOPED_TRACE(phase_name + " " + mode_name);
            EXPECT_EQ(hud_state_json(make_hud_state(phase, mode, "", "")),
                      R"({"phase":")" + phase_name + R"(","mode":")" + mode_name +
                          R"(","text":"","detail":"","raw":"","scene":""})");
        }
    }
}

struct RawCase {
    const char* text;
    const char* raw;
    const char* kept;
};

// Blanks are ignored for the comparison but not removed from what is kept: " b " against "a" is
// kept with both spaces. The ideographic space U+3000 counts as a blank, and a missing full stop
// counts as a difference.
TEST(HudState, RawIsKeptOnlyWhenItDiffersBeyondSurroundingBlanks) {
    const RawCase cases[] = {
        {"你好。", "你好", "你好"},
        {"你好", " 你好\n", ""},
        {" 你好 ", "你好\u3000", ""},
        {"你好", "", ""},
        {"", "  ", ""},
        {"a", " b ", " b "},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.raw);
        HudState s = make_hud_state(HudPhase::done, RecordingMode::dictation, c.text, "");
        // Filled beforehand so that the cases expecting an empty string prove the old value is
        // cleared, not merely left alone.
        s.raw = "stale";
        EXPECT_EQ(set_hud_raw(s, c.raw).raw, c.kept);
    }
}

// A would be hidden at 1400 ms, but B replaces it at 500 ms. The clock then runs to 5500 ms, well
// past A's time, and B must still be up with neither a hidden event nor a platform hide.
TEST(Hud, ATimedHideDoesNothingOnceANewerStateIsUp) {
    HudDesk desk;
    desk.hud.show_for(state("A"), 1400ms);
    desk.clock.advance(500ms);
    desk.hud.lock().show(state("B"));
    desk.clock.advance(5s);
    EXPECT_EQ(desk.names(), (std::vector<std::string>{"hud-state", "hud-state"}));
    EXPECT_TRUE(desk.platform.hidden.empty());
}

TEST(Hud, ATimedHideHidesItsOwnState) {
    HudDesk desk;
    desk.hud.show_for(state("A"), 1400ms);
    desk.clock.advance(1399ms);
    EXPECT_TRUE(desk.platform.hidden.empty());
    desk.clock.advance(1ms);
    EXPECT_EQ(desk.names(), (std::vector<std::string>{"hud-state", "hud-hidden"}));
    // The hidden event has no data, so its payload is the JSON null, and it is addressed to the
    // HUD window alone.
    EXPECT_EQ(desk.events.events().back(), (RecordedEvent{"hud-hidden", "null", "hud"}));
}

// A script of what happens to the HUD at given times, and what the page is
// told, each line "<ms> <phase> <text> <detail>" or "<ms> hidden".
struct AsideCase {
    // Script times must not decrease and must lie between 0 and 10000, because the loop below only
    // moves forward and waits for an exact match; a step dated earlier than its predecessor would
    // block itself and all steps after it.
    const char* name;
    std::vector<std::pair<int, std::function<void(Hud&)>>> script;
    std::vector<std::string> told;
};

TEST(Hud, AWordSaidAsideKeepsAStateInProgressAndGivesItBack) {
    const auto working = [](Hud& hud) {
        hud.lock().show(make_hud_state(HudPhase::working, RecordingMode::dictation, "今天", "润色中…"));
    };
    // The first argument is the word laid over a state in progress, where it replaces only the
    // detail. The full warn state is what appears when there is no such state to keep.
    const auto aside = [](Hud& hud) {
        hud.show_aside("稍后", make_hud_state(HudPhase::warn, RecordingMode::command, "", "稍后"), 2500ms);
    };
    // An aside at 100 ms lasts 2500 ms and so ends at 2600. A second one at 1100 moves the end to
    // 3600, and what comes back then is the original detail, not the first aside's word. Two
    // spaces in an expected line mean the text between them is empty.
    const AsideCase cases[] = {
        {"over a working state: its phase and text stay, its detail comes back",
         {{0, working}, {100, aside}},
         {"0 working 今天 润色中…", "100 working 今天 稍后", "2600 working 今天 润色中…"}},
        {"what the run shows meanwhile stays",
         {{0, working},
          {100, aside},
          {1000,
           [](Hud& hud) {
               // This newer state comes before the aside's end at 2600 ms, and the expected list
               // stops here: the old working detail must not come back over the finished result.
               hud.lock().show(make_hud_state(HudPhase::done, RecordingMode::dictation, "今天。", "已输入"));
           }}},
         {"0 working 今天 润色中…", "100 working 今天 稍后", "1000 done 今天。 已输入"}},
        {"a second word gives back the state under the first",
         {{0, working}, {100, aside}, {1100, aside}},
         {"0 working 今天 润色中…", "100 working 今天 稍后", "1100 working 今天 稍后",
          "3600 working 今天 润色中…"}},
        {"hidden meanwhile, it stays hidden",
         {{0, working}, {100, aside}, {500, [](Hud& hud) { hud.lock().hide(); }}},
         {"0 working 今天 润色中…", "100 working 今天 稍后", "500 hidden"}},
        {"with nothing up, the word alone, for its time", {{100, aside}}, {"100 warn  稍后", "2600 hidden"}},
        {"over a finished state, the word alone, for its time",
         {{0,
           [](Hud& hud) {
               // Its own hide would be due at 3000 ms. The aside takes its place, so the HUD goes
               // at 2600 and nothing further is told at 3000.
               hud.show_for(make_hud_state(HudPhase::error, RecordingMode::dictation, "", "识别失败"), 3000ms);
           }},
          {100, aside}},
         {"0 error  识别失败", "100 warn  稍后", "2600 hidden"}},
    };
    for (const AsideCase& c : cases) {
        SCOPED_TRACE(c.name);
        HudDesk desk;
        std::vector<std::string> told;
        std::size_t seen = 0;
        // The position in the event list is kept between calls, so each event is written down
        // once, with the time at which it was first seen.
        auto note_what_was_told = [&](int at) {
            const std::vector<RecordedEvent> events = desk.events.events();
            for (; seen < events.size(); ++seen) {
                if (events[seen].name == "hud-hidden") {
                    told.push_back(std::to_string(at) + " hidden");
                    continue;
                }
                auto state = nlohmann::json::parse(events[seen].payload);
                told.push_back(std::to_string(at) + " " + state["phase"].get<std::string>() + " " +
                               state["text"].get<std::string>() + " " + state["detail"].get<std::string>());
            }
        };
        auto step = c.script.begin();
        // Steps run first, then the events are noted, then time moves on. A timer due at 2600
        // fires during the advance made at 2599 and is noted in the next round as 2600. Going on
        // to 10000, far beyond the last expected change, exposes a late timer as an extra line.
        for (int at = 0; at <= 10'000; ++at) {
            for (; step != c.script.end() && step->first == at; ++step) step->second(desk.hud);
            note_what_was_told(at);
            desk.clock.advance(1ms);
        }
        EXPECT_EQ(told, c.told);
    }
}

// The page hears only of the change from visible to hidden, while the platform is told to hide the
// window both times.
TEST(Hud, TwoHidesInARowSayHiddenOnce) {
    HudDesk desk;
    desk.hud.lock().show(state("A"));
    desk.hud.lock().hide();
    desk.hud.lock().hide();
    EXPECT_EQ(desk.names(), (std::vector<std::string>{"hud-state", "hud-hidden"}));
    EXPECT_EQ(desk.platform.hidden, (std::vector<PopupWindow>{PopupWindow::hud, PopupWindow::hud}));
}

TEST(Hud, ShowingWhileVisibleSendsTheStateButDoesNotMoveTheWindow) {
    HudDesk desk;
    desk.hud.lock().show(state("A"));
    // A different monitor is now in use, but the HUD is up, so showing B must not make it jump
    // there.
    desk.platform.monitor = MonitorWorkArea{{1920, 0, 2560, 1400}, 96};
    desk.hud.lock().show(state("B"));
    ASSERT_EQ(desk.platform.shown.size(), 1u);
    EXPECT_EQ(desk.platform.shown[0].second, (PixelRect{680, 866, 560, 150}));
    // Once hidden, the next show places it on the monitor in use now.
    desk.hud.lock().hide();
    desk.hud.lock().show(state("C"));
    ASSERT_EQ(desk.platform.shown.size(), 2u);
    // Centred in a work area that starts at x 1920 and is 2560 wide: (2560 - 560) / 2 = 1000 from
    // its left edge.
    EXPECT_EQ(desk.platform.shown[1].second, (PixelRect{1920 + 1000, 1400 - 150 - 24, 560, 150}));
}

TEST(Hud, EveryStateCarriesTheCurrentSceneAndGoesToTheHudWindow) {
    HudDesk desk;
    desk.hud.set_scene("聊天");
    HudState s = state("A");
    // A scene set on the state itself must lose to the one given to the HUD.
    s.scene = "old";
    desk.hud.lock().show(s);
    auto events = desk.events.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].window, "hud");
    EXPECT_NE(events[0].payload.find(R"("scene":"聊天")"), std::string::npos);
}

// There is no work area to compute a position from, yet the page still gets the state.
TEST(Hud, WithoutAMonitorTheStateIsSentButNothingIsPlaced) {
    HudDesk desk;
    desk.platform.monitor.reset();
    desk.hud.lock().show(state("A"));
    EXPECT_EQ(desk.names(), std::vector<std::string>{"hud-state"});
    EXPECT_TRUE(desk.platform.shown.empty());
}

// A is 1, the two hides are 2 and 3, and B is 4. The second hide counts even though it sends no
// event.
TEST(Hud, TheGenerationCountsEveryShowAndHide) {
    HudDesk desk;
    EXPECT_EQ(desk.hud.lock().show(state("A")), 1u);
    desk.hud.lock().hide();
    desk.hud.lock().hide();
    EXPECT_EQ(desk.hud.lock().show(state("B")), 4u);
}

// The quiet while runs from the hiding at 1400 ms, not from the showing. One hiding gives one
// release, so a further hour adds none.
TEST(Hud, ThePagesMemoryIsReleasedOnceTheHudStayedHiddenTheQuietWhile) {
    HudDesk desk;
    desk.hud.show_for(state("A"), 1400ms);
    desk.clock.advance(1400ms + kQuietBeforeRelease - 1ms);
    EXPECT_EQ(desk.platform.memory_releases, 0);
    desk.clock.advance(1ms);
    EXPECT_EQ(desk.platform.memory_releases, 1);
    desk.clock.advance(1h);
    EXPECT_EQ(desk.platform.memory_releases, 1);
}

// With Q for the quiet while, the first hiding at 0 would release at Q. B goes up at Q/2 and is
// still up at 3Q/2, so that release is dropped. B's own hiding at 3Q/2 starts a new wait, which
// ends at 5Q/2.
TEST(Hud, AShowingBeforeTheQuietWhileEndsPutsTheReleaseOffUntilItsOwnHiding) {
    HudDesk desk;
    desk.hud.lock().show(state("A"));
    desk.hud.lock().hide();
    desk.clock.advance(kQuietBeforeRelease / 2);
    // A recording starts and stays up past the first hiding's turn.
    desk.hud.lock().show(state("B"));
    desk.clock.advance(kQuietBeforeRelease);
    EXPECT_EQ(desk.platform.memory_releases, 0);
    desk.hud.lock().hide();
    desk.clock.advance(kQuietBeforeRelease - 1ms);
    EXPECT_EQ(desk.platform.memory_releases, 0);
    desk.clock.advance(1ms);
    EXPECT_EQ(desk.platform.memory_releases, 1);
}

// Timers that run the work at once on the caller's thread, as the processing
// benchmark's do: the timer's look at the quiet while must not wait for the
// HUD lock that the hiding holds, or hide() never returns.
class AtOnceTimers final : public Timers {
public:
    // Ignores the delay and finishes the work before returning, so the caller is still inside its
    // own call while the work runs.
    void run_after(std::chrono::milliseconds, std::function<void()> work) override { work(); }
};

TEST(Hud, HidingWithTimersThatRunAtOnceReturnsAndReleasesNothingYet) {
    FakeClock clock;
    FakeHudPlatform platform;
    RecordingEventSink events;
    AtOnceTimers timers;
    // Timers and time are separate here: the work runs immediately while the clock stands still.
    // The quiet while has therefore not passed when the timer looks, and no release may follow.
    Hud hud{events, platform, timers, clock};
    hud.lock().show(state("A"));
    hud.lock().hide();
    EXPECT_EQ(platform.memory_releases, 0);
    EXPECT_EQ(events.names(), (std::vector<std::string>{"hud-state", "hud-hidden"}));
}

// The payload is a bare JSON string, not an object, with the inner quote escaped. The empty window
// field is what addresses it to every window.
TEST(Hud, TranscriptGoesToEveryWindowAsAJsonString) {
    HudDesk desk;
    ASSERT_TRUE(desk.hud.emit_transcript("说\"话"));
    EXPECT_EQ(desk.events.events(),
              (std::vector<RecordedEvent>{{"hud-transcript", R"("说\"话")", std::nullopt}}));
}

struct PlaceCase {
    MonitorWorkArea area;
    int width;
    int height;
    PixelRect rect;
};

// The size and the 24 pixel margin are scaled by dpi / 96 with fractions dropped. The area is
// given as left, top, width and height, and its origin is added last. For 192 dpi: 560 becomes
// 1120, x is (3840 - 1120) / 2 = 1360, and y is 2112 - 300 - 48 = 1764.
TEST(Placement, BottomCentreOfTheWorkAreaScaledByDensity) {
    const PlaceCase cases[] = {
        {{{0, 0, 1920, 1040}, 96}, 560, 150, {680, 866, 560, 150}},
        // 144 dpi: 840 by 225, 36 pixels above the work area's bottom.
        {{{0, 0, 2560, 1400}, 144}, 560, 150, {860, 1400 - 225 - 36, 840, 225}},
        {{{0, 0, 3840, 2112}, 192}, 560, 150, {1360, 2112 - 300 - 48, 1120, 300}},
        // A panel on the left and on top of a second monitor.
        {{{1920 + 48, 32, 1920 - 48, 1048}, 96}, 640, 330, {1968 + 616, 32 + 1048 - 330 - 24, 640, 330}},
        // Truncating: 120 dpi makes 700 by 187.5 -> 187, margin 30.
        {{{0, 0, 1000, 800}, 120}, 560, 150, {150, 800 - 187 - 30, 700, 187}},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.area.dpi);
        EXPECT_EQ(bottom_centre_placement(c.area, c.width, c.height), c.rect);
    }
}

// The expected rectangle is written in plain numbers, so it also pins the two size constants: x is
// (1920 - 640) / 2 = 640 and y is 686.
TEST(Placement, PlaceWindowShowsTheReviewWindowAtItsSize) {
    HudDesk desk;
    desk.hud.place_window(PopupWindow::review, kReviewWidth, kReviewHeight);
    ASSERT_EQ(desk.platform.shown.size(), 1u);
    EXPECT_EQ(desk.platform.shown[0].first, PopupWindow::review);
    EXPECT_EQ(desk.platform.shown[0].second, (PixelRect{640, 1040 - 330 - 24, 640, 330}));
}

}  // namespace
}  // namespace vornask
