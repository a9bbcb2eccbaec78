// Time from the call of insert_text to the text being in a GTK text view's
// buffer, for pasting and for typing, printed beside the fixed waits the
// insertion makes on purpose (20 ms before the paste chord; 4 ms after every
// 64 typed key events). The view writes its buffer to a file on every
// change; the time includes that. The 100 CJK characters are also typed by
// xdotool into the same view after ours, as the reference.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/timer_thread.h"
#include "desktop_clients.h"
#include "dictation/clipboard_work.h"
#include "dictation/foreground.h"
#include "dictation/inserter.h"
#include "platform/x11/insertion/x11_insertion_platform.h"
#include "support/quiet_desktop.h"

using namespace vornask;
using WallClock = std::chrono::steady_clock;

namespace {

struct Scenario {
    const char* name;
    InsertMethod method;
    std::string text;
    double fixed_ms;
};

// Runs xdotool to type `text` into the focused window; whether it ran and
// ended well.
bool xdotool_type(const std::string& text) {
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        execlp("xdotool", "xdotool", "type", "--", text.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string repeat_to(const std::string& unit, std::size_t chars_per_unit, std::size_t chars) {
    std::string out;
    for (std::size_t n = 0; n < chars; n += chars_per_unit) out += unit;
    return out;
}

}  // namespace

int main() {
    if (!std::getenv("VORNASK_SOURCE_DIR")) setenv("VORNASK_SOURCE_DIR", VORNASK_SOURCE_TREE, 1);
    char pattern[] = "/tmp/vornask-bench-insertion-XXXXXX";
    std::string folder = mkdtemp(pattern);
    auto platform = X11InsertionPlatform::open();
    if (!platform) {
        std::fprintf(stderr, "no desktop: %s\n", platform.error().c_str());
        return 1;
    }
    QuietHud hud_platform;
    QuietCues cues;
    QuietEvents events;
    TimerThread timers;
    Hud hud(events, hud_platform, timers);
    ClipboardWork clipboard(**platform, system_clock());
    Foreground foreground(**platform);
    Inserter inserter(clipboard, foreground, hud, cues);
    Settings settings;
    settings.insert.restore_clipboard = true;
    settings.insert.restore_delay_ms = 400;

    // 1,000 ASCII characters; 100 CJK characters, all different, so each
    // needs a spare key of its own.
    const std::string ascii = repeat_to("The quick brown fox jumps over the lazy dog. ", 45, 1000).substr(0, 1000);
    std::string cjk;
    for (char32_t c = 0x4E00; c < 0x4E00 + 100; ++c) {
        char buffer[4] = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (c & 0x3F)), 0};
        cjk += buffer;
    }
    const std::vector<Scenario> scenarios = {
        {"paste 1000 characters", InsertMethod::paste, ascii, 20.0},
        {"type 1000 ASCII characters", InsertMethod::type, ascii, 4.0 * ((2000 + 63) / 64)},
        {"type 100 CJK characters", InsertMethod::type, cjk, 4.0 * ((200 + 63) / 64)},
    };
    constexpr int kRounds = 5;
    std::vector<double> cjk_times, xdotool_times;
    int xdotool_wrong = 0;
    std::string xdotool_sample;
    for (const auto& s : scenarios) {
        std::vector<double> times, sent_times;
        for (int round = 0; round < kRounds; ++round) {
            DesktopClient view(DesktopClient::Kind::gtk_view, folder);
            bool ready = wait_until([&] {
                return view.started() && (*platform)->foreground_target().pid == static_cast<std::uint32_t>(view.pid());
            }, std::chrono::seconds(60));
            if (!ready) {
                std::fprintf(stderr, "the text view never got the focus\n");
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its text field settles
            std::atomic<bool> cancel{false};
            auto start = WallClock::now();
            double sent = 0;
            std::thread insert([&] {
                inserter.insert_text(settings, RecordingMode::dictation, s.method, s.text, s.text, std::nullopt,
                                     cancel);
                sent = std::chrono::duration<double, std::milli>(WallClock::now() - start).count();
            });
            bool arrived = wait_until([&] { return view.contents() == s.text; }, std::chrono::seconds(60));
            auto took = std::chrono::duration<double, std::milli>(WallClock::now() - start).count();
            insert.join();
            if (!arrived) {
                std::fprintf(stderr, "%s: the text did not arrive: %s\n", s.name, view.contents().c_str());
                return 1;
            }
            times.push_back(took);
            sent_times.push_back(sent);
            if (s.text != cjk) continue;
            // The reference, in turn with ours: xdotool types the same text
            // after it into the same view.
            cjk_times.push_back(took);
            auto xdotool_start = WallClock::now();
            if (!xdotool_type(s.text)) {
                std::fprintf(stderr, "xdotool type failed\n");
                return 1;
            }
            auto xdotool_ended = WallClock::now();
            bool whole = wait_until([&] { return view.contents() == s.text + s.text; }, std::chrono::seconds(5));
            // Its time counts to the text's arrival, or to its own end when
            // what arrived is not the text.
            auto xdotool_took = std::chrono::duration<double, std::milli>(
                                    (whole ? WallClock::now() : xdotool_ended) - xdotool_start)
                                    .count();
            if (!whole) {
                ++xdotool_wrong;
                xdotool_sample = view.contents().substr(std::min(s.text.size(), view.contents().size()));
            }
            xdotool_times.push_back(xdotool_took);
        }
        std::sort(times.begin(), times.end());
        std::sort(sent_times.begin(), sent_times.end());
        double median = times[times.size() / 2];
        std::printf("%-28s median %7.1f ms  (fixed waits %5.1f ms; beyond them %7.1f ms", s.name, median,
                    s.fixed_ms, median - s.fixed_ms);
        if (s.text == cjk) std::printf("; %.2f ms per character", median / 100);
        std::printf(")\n");
        if (s.method == InsertMethod::type)
            std::printf("%-28s all keys sent after %7.1f ms (median)\n", "", sent_times[sent_times.size() / 2]);
    }
    const double ours = median_of(cjk_times), theirs = median_of(xdotool_times);
    std::printf("type 100 CJK characters, in turn with xdotool type (default 12 ms between keys):\n");
    std::printf("  ours    median %7.1f ms  (%.2f ms per character; the text arrived whole every time)\n", ours,
                ours / 100);
    std::printf("  xdotool median %7.1f ms  (%.2f ms per character; the text arrived whole %d of %d times)\n",
                theirs, theirs / 100, kRounds - xdotool_wrong, kRounds);
    if (xdotool_wrong > 0) std::printf("  what xdotool typed last instead: %s\n", xdotool_sample.c_str());
    std::printf("  ours / xdotool: %.2f\n", ours / theirs);
    std::printf("reference: our own overhead beyond the fixed waits at most 10 ms for paste and ASCII typing\n");
    return 0;
}
