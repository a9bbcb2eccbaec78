/*
 * Checks how a list of top-level windows becomes the list of programs a user can pick from. Each
 * test fills a fake window list and a fake table of executable paths, joined by process id, and
 * compares what collect_running_apps makes of them. Together they cover which windows are dropped,
 * how windows of one program merge, and how titles are shortened.
 */
#include "commands/running_apps.h"

#include <gtest/gtest.h>

#include "fakes/fake_desktop.h"

namespace vornask {
namespace {

struct Windows {
    FakeClock clock;
    FakeInsertionPlatform processes{clock};
    FakeWindowList list;

    // A visible, unowned, normal window of `pid` whose executable is `path`.
    void add(std::uint32_t pid, std::string path, std::string title) {
        // An empty path leaves the process without an entry, which stands for one whose executable
        // cannot be read.
        if (!path.empty()) processes.image_paths[pid] = std::move(path);
        list.windows.push_back({pid, std::move(title), true, false, false});
    }
    std::vector<RunningApp> collect() { return collect_running_apps(list, processes); }
};

// The first window belongs to the process set as our own. The second would be listed if it were
// visible, as gedit is in the next test.
TEST(RunningApps, OnlyOwnAndHiddenWindowsGiveAnEmptyList) {
    Windows w;
    w.processes.own = 100;
    w.add(100, "/usr/bin/zorvik", "Vornask");
    w.add(7, "/usr/bin/gedit", "hidden");
    w.list.windows.back().visible = false;
    EXPECT_TRUE(w.collect().empty());
}

// The list runs from front to back, so the first window of a program supplies both its name and
// its title. "WeChat" and "wechat" are one program although their folders and process ids differ,
// and the spelling seen first is kept.
TEST(RunningApps, OneEntryPerProgramWithItsFrontMostTitleWhateverTheLetterCase) {
    Windows w;
    w.add(1, "/opt/WeChat/WeChat", "微信");
    w.add(2, "/usr/bin/gedit", "front");
    w.add(3, "/usr/local/bin/wechat", "second WeChat");
    w.add(4, "/usr/bin/gedit", "back");
    EXPECT_EQ(w.collect(), (std::vector<RunningApp>{{"WeChat", "微信"}, {"gedit", "front"}}));
}

TEST(RunningApps, LeavesOutWhatAUserWouldNotPick) {
    struct Case {
        const char* name;
        TopLevelWindow window;
        const char* path;
    };
    // The three flags are visible, owned and tool window, in that order. Each case has one reason
    // to be left out and gets a fresh Windows, so one case cannot hide the failure of another.
    const Case cases[] = {
        {"desktop shell", {5, "Desktop", true, false, false}, "/usr/bin/gnome-shell"},
        {"panel", {5, "panel", true, false, false}, "/usr/bin/xfce4-panel"},
        {"Windows shell in any case", {5, "Search", true, false, false}, "C:/Windows/SEARCHHOST.EXE"},
        {"dialog", {5, "Save as", true, true, false}, "/usr/bin/gedit"},
        {"tool window", {5, "palette", true, false, true}, "/usr/bin/gimp"},
        {"untitled", {5, "", true, false, false}, "/usr/bin/gedit"},
        {"process that cannot be read", {5, "root shell", true, false, false}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Windows w;
        if (*c.path) w.processes.image_paths[5] = c.path;
        w.list.windows.push_back(c.window);
        EXPECT_TRUE(w.collect().empty());
    }
}

// The limit counts UTF-16 units, not bytes: "标" takes three bytes in UTF-8 but one unit, so with
// 254 letters it makes exactly 255 and only the "z" is cut. The four paths differ, so nothing
// merges and the results keep the order of the windows.
TEST(RunningApps, ALongTitleIsCutTo255Utf16Units) {
    Windows w;
    w.add(1, "/usr/bin/a", std::string(300, 'x'));
    w.add(2, "/usr/bin/b", "标" + std::string(254, 'y') + "z");
    // 254 units, then an emoji that needs two: half of it is left, as U+FFFD.
    w.add(3, "/usr/bin/c", std::string(254, 'q') + "🎉");
    // A byte that is not valid UTF-8 becomes U+FFFD, and the text around it stays.
    w.add(4, "/usr/bin/d", "bad \xff byte");
    auto apps = w.collect();
    ASSERT_EQ(apps.size(), 4u);
    EXPECT_EQ(apps[0].title, std::string(255, 'x'));
    EXPECT_EQ(apps[1].title, "标" + std::string(254, 'y'));
    EXPECT_EQ(apps[2].title, std::string(254, 'q') + "\xEF\xBF\xBD");
    EXPECT_EQ(apps[3].title, "bad \xEF\xBF\xBD byte");
}

}  // namespace
}  // namespace vornask
