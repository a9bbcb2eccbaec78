// The HUD window as a user sees it on a real desktop (where it stands, that
// it floats above without taking the focus) and the cues as they come out
// of the sound server.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <thread>

#include "core/timer_thread.h"
#include "desktop_clients.h"
#include "dictation/cues.h"
#include "dictation/hud.h"
#include "platform/gtk/desktop.h"
#include "platform/gtk/gtk_hud_platform.h"
#include "platform/gtk/gtk_ui_thread.h"
#include "platform/pulse/pulse_cue_player.h"
#include "platform/x11/windows/window_queries.h"
#include "support/recording_event_sink.h"
#include "support/tool_run.h"

extern char** environ;

namespace vornask {
namespace {

// Lets the main loop run (the popups are shown from it) until `done`.
bool spin_until(const std::function<bool()>& done) {
    return wait_until([&] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return done();
    });
}

TEST(HudWindow, StandsAtTheBottomCentreOfTheWorkAreaAboveOthersWithoutTakingTheFocus) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    char pattern[] = "/tmp/vornask-hud-XXXXXX";
    std::string folder = mkdtemp(pattern);
    auto windows = X11Windows::open();
    ASSERT_TRUE(windows.has_value());
    DesktopClient target(DesktopClient::Kind::gtk_view, folder);
    ASSERT_TRUE(target.up()) << target.trouble();
    request_activation(target.window());
    const std::uint64_t active = target.window();
    ASSERT_TRUE(wait_until([&] { return target.started() && (*windows)->active_window() == active; }))
        << "the window manager made " << (*windows)->active_window() << " active, not the target " << active;

    // Both live to the end, as in the program.
    auto* ui = new GtkUiThread;
    auto* desktop = new GtkDesktop(*ui, [](std::string_view) { return std::optional<PageFile>(); },
                                   [](Invocation) {});
    ASSERT_TRUE(desktop->create_hud_window().has_value());
    ASSERT_TRUE(desktop->create_review_window().has_value());
    GtkHudPlatform platform(*ui, *desktop, **windows);
    RecordingEventSink events;
    TimerThread timers;
    Hud hud(events, platform, timers);
    hud.show_for(make_hud_state(HudPhase::done, RecordingMode::dictation, "已输入", ""), std::chrono::seconds(30));

    const std::string id = std::to_string(desktop->native_window("hud"));
    auto shows = [&](const std::vector<std::string>& tool, const std::string& part) {
        return spin_until([&] { return run_tool(tool).out.find(part) != std::string::npos; });
    };
    const std::vector<std::string> xwininfo{"xwininfo", "-id", id};
    ASSERT_TRUE(shows(xwininfo, "IsViewable")) << run_tool(xwininfo).failure();
    // Openbox leaves the whole 1024x768 screen as work area: centred, 24
    // pixels above the bottom.
    ASSERT_TRUE(spin_until([&] {
        std::string info = run_tool(xwininfo).out;
        return info.find("Absolute upper-left X:  232") != std::string::npos &&
               info.find("Absolute upper-left Y:  594") != std::string::npos;
    })) << run_tool(xwininfo).out;
    ToolRun info = run_tool(xwininfo);
    ASSERT_TRUE(info.ok()) << info.failure();
    EXPECT_NE(info.out.find("Width: 560"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Height: 150"), std::string::npos) << info.out;
    shows({"xprop", "-id", id, "_NET_WM_STATE"}, "ABOVE");
    ToolRun props = run_tool({"xprop", "-id", id});
    ASSERT_TRUE(props.ok()) << props.failure();
    EXPECT_NE(props.out.find("_NET_WM_STATE_ABOVE"), std::string::npos) << props.out;
    EXPECT_NE(props.out.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << props.out;
    EXPECT_NE(props.out.find("Client accepts input or input focus: False"), std::string::npos) << props.out;
    // Whatever showing the HUD made the window manager do is done.
    ASSERT_TRUE(window_manager_caught_up());
    EXPECT_EQ((*windows)->active_window(), active);
}

// A desktop with no page files and no commands behind its pages. It lives
// to the end, as the program's does.
GtkDesktop* lasting_desktop() {
    auto* ui = new GtkUiThread;
    return new GtkDesktop(*ui, [](std::string_view) { return std::optional<PageFile>(); }, [](Invocation) {});
}

// The page view of a window, nullptr while it has none.
GtkWidget* page_view(GtkDesktop& desktop, const char* label) {
    return gtk_bin_get_child(GTK_BIN(desktop.page_widget(label)));
}

// What a hotkey at login needs of the windows (their native handles, their
// sizes) is there before the web engine starts: the pages come afterwards.
TEST(PageWindows, StandBeforeTheirPagesOpen) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GtkDesktop* desktop = lasting_desktop();
    ASSERT_TRUE(desktop->create_main_window().has_value());
    ASSERT_TRUE(desktop->create_hud_window().has_value());
    ASSERT_TRUE(desktop->create_review_window().has_value());
    const char* labels[] = {"main", "hud", "review"};
    for (const char* label : labels) {
        EXPECT_NE(desktop->native_window(label), 0u) << label;
        GtkWidget* window = desktop->page_widget(label);
        ASSERT_NE(window, nullptr) << label;
        EXPECT_EQ(gtk_bin_get_child(GTK_BIN(window)), nullptr) << label << " has a page before it was opened";
    }
    int width = 0, height = 0;
    gtk_widget_get_size_request(desktop->page_widget("review"), &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 330);

    // A start that shows the main window: its page first; the floating
    // windows' pages once they are wanted.
    auto page_of = [&](const char* label) { return page_view(*desktop, label); };
    desktop->want_main_page();
    ASSERT_TRUE(desktop->open_pages().has_value());
    ASSERT_NE(page_of("main"), nullptr);
    EXPECT_STREQ(G_OBJECT_TYPE_NAME(page_of("main")), "WebKitWebView");
    EXPECT_EQ(page_of("hud"), nullptr);
    EXPECT_EQ(page_of("review"), nullptr);
    desktop->load_floating_pages();
    ASSERT_TRUE(spin_until([&] { return page_of("hud") && page_of("review"); }));
    EXPECT_STREQ(G_OBJECT_TYPE_NAME(page_of("hud")), "WebKitWebView");
    EXPECT_STREQ(G_OBJECT_TYPE_NAME(page_of("review")), "WebKitWebView");
}

// A hidden start leaves the main window without its page until the window
// is first shown; until then an event for it is refused, so whoever sends
// one (the tray's quit) need not wait for an answer that cannot come. The
// floating windows' pages always come: what is sent to them before (a hotkey
// held while the program starts) waits for them.
TEST(PageWindows, TheMainPageOfAHiddenStartOpensWithTheWindow) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GtkDesktop* desktop = lasting_desktop();
    ASSERT_TRUE(desktop->create_main_window().has_value());
    ASSERT_TRUE(desktop->create_hud_window().has_value());
    auto page_of = [&](const char* label) { return page_view(*desktop, label); };
    ASSERT_TRUE(desktop->open_pages().has_value());
    EXPECT_EQ(page_of("hud"), nullptr);
    EXPECT_TRUE(desktop->emit(PageEvent::hud_state, "{}", "hud").has_value());
    desktop->load_floating_pages();
    ASSERT_TRUE(spin_until([&] { return page_of("hud") != nullptr; }));
    EXPECT_EQ(page_of("main"), nullptr);
    auto refused = desktop->emit(PageEvent::quit_requested, "null", "main");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "窗口 main 的页面还没有打开");
    EXPECT_TRUE(desktop->emit(PageEvent::hud_hidden, "null", "hud").has_value());
    auto nowhere = desktop->emit(PageEvent::quit_requested, "null", "nowhere");
    ASSERT_FALSE(nowhere.has_value());
    EXPECT_EQ(nowhere.error(), "没有名为 nowhere 的窗口");

    desktop->show_main_window();
    ASSERT_TRUE(spin_until([&] { return page_of("main") && gtk_widget_get_visible(desktop->page_widget("main")); }));
    EXPECT_STREQ(G_OBJECT_TYPE_NAME(page_of("main")), "WebKitWebView");
    EXPECT_TRUE(desktop->emit(PageEvent::quit_requested, "null", "main").has_value());
}

std::vector<std::int16_t> samples_in(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The recording from the first sound on.
std::vector<std::int16_t> from_first_sound(const std::vector<std::int16_t>& samples) {
    auto first = std::find_if(samples.begin(), samples.end(), [](std::int16_t s) { return s != 0; });
    return {first, samples.end()};
}

// Records what the null sink plays while `body` runs, from the first sound
// on, until the recording holds `wanted` samples of it. (The sink plays
// silence between sounds, so the recording never stops growing by itself.)
std::vector<std::int16_t> record_sink(const std::function<void()>& body, std::size_t wanted) {
    std::string file = "/tmp/vornask-cue-" + std::to_string(getpid()) + ".raw";
    std::vector<std::string> args = {"parec", "-d", "cues.monitor", "--raw", "--format=s16le",
                                     "--rate=22050", "--channels=1", "--latency-msec=10", file};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "parec", nullptr, nullptr, argv.data(), environ) != 0) return {};
    // Recording once the server lists parec's stream.
    wait_until([] { return !run_tool({"pactl", "list", "short", "source-outputs"}).out.empty(); });
    body();
    wait_until([&] { return from_first_sound(samples_in(file)).size() >= wanted; });
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    auto samples = from_first_sound(samples_in(file));
    std::remove(file.c_str());
    return samples;
}

// Where the recording joins `cue` (the monitor wakes up with the sink, a few
// milliseconds into it) if from there on every sample matches; none otherwise.
std::optional<std::size_t> joins_whole(const std::vector<std::int16_t>& recorded,
                                       std::span<const std::int16_t> cue) {
    const std::size_t probe = 64;
    if (recorded.size() < probe) return std::nullopt;
    std::size_t joined = 0;
    while (joined < cue.size() / 4 &&
           !std::equal(recorded.begin(), recorded.begin() + probe, cue.begin() + joined))
        ++joined;
    if (joined >= cue.size() / 4 || recorded.size() < cue.size() - joined) return std::nullopt;
    if (!std::equal(cue.begin() + joined, cue.end(), recorded.begin())) return std::nullopt;
    return joined;
}

// The sound from the first sample on, `wanted` samples of it, recorded
// afresh until `whole` holds, a few times at most: a loaded sound server lets
// a 40 ms buffer run dry now and then and drops a fragment of what it plays,
// which says nothing of the player. The checks are made on what is returned.
template <typename Whole>
std::vector<std::int16_t> record_whole(const std::function<void()>& body, std::size_t wanted, Whole whole) {
    std::vector<std::int16_t> recorded;
    for (int attempt = 0; attempt < 3; ++attempt) {
        recorded = record_sink(body, wanted);
        if (whole(recorded)) break;
    }
    return recorded;
}

TEST(Cues, ComeOutOfTheSoundServerAsSynthesisedAndANewOneCutsOffTheOldOne) {
    PulseCuePlayer player;
    auto expected = cue_samples(Cue::error);
    auto recorded = record_whole([&] { play_cue(player, Cue::error); }, expected.size(),
                                 [&](const auto& r) { return joins_whole(r, expected).has_value(); });
    EXPECT_TRUE(joins_whole(recorded, expected).has_value())
        << "the recording is not the error cue, sample for sample";

    // A stop cue right after the start cue: the stop cue still plays whole
    // (bar its first sample, 0), and it begins before the start cue could
    // have ended.
    auto stop = cue_samples(Cue::stop);
    auto start = cue_samples(Cue::start);
    auto holds_stop = [&](const std::vector<std::int16_t>& r) {
        return std::search(r.begin(), r.end(), stop.begin() + 1, stop.end()) != r.end();
    };
    // The stop is asked for 20 ms into the start cue. A test held up past
    // the start cue's end asks for it too late to show anything of cutting
    // off; such an attempt is made again.
    const auto start_length = std::chrono::microseconds(start.size() * 1'000'000 / kCueRate);
    std::vector<std::int16_t> both;
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::chrono::steady_clock::duration asked_after{};
        both = record_whole(
            [&] {
                const auto asked = std::chrono::steady_clock::now();
                play_cue(player, Cue::start);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                play_cue(player, Cue::stop);
                asked_after = std::chrono::steady_clock::now() - asked;
            },
            start.size() + stop.size(), holds_stop);
        if (asked_after < start_length / 2) break;
    }
    auto at = std::search(both.begin(), both.end(), stop.begin() + 1, stop.end());
    ASSERT_NE(at, both.end()) << "the stop cue is not in the recording whole";
    EXPECT_LT(static_cast<std::size_t>(at - both.begin()), start.size());
}

}  // namespace
}  // namespace vornask
