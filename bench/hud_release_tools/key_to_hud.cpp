// Presses the dictation key through XTest, as a user would, and times what
// the user sees: from the key going down to the HUD window being mapped and
// to its capsule being on screen (the first look at the screen where the
// window lies that differs from the look taken just before the press in at
// least kDrawnPixels pixels). Each kind of press follows the HUD's last
// hiding by a while of its own (a press soon after it, say, and one when the
// program's pages' memory release is under way); every round makes one press
// of each kind, in the order given, so a load that comes and goes weighs on
// all alike. Each press holds the key HOLD_MS and waits for the HUD to come
// down again. One line a press:
//   <kind> <wall clock of the press> <ms to mapped> <ms to drawn>
// ("-" where it never came). Asserts nothing.
//
//   key_to_hud WINDOW KEYSYM ROUNDS HOLD_MS KIND=MS_AFTER_HIDING...
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <sys/time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A capsule covers tens of thousands of pixels; a cursor or a caret blinking
// in the window beneath covers far fewer.
constexpr long kDrawnPixels = 2000;
// A press whose HUD never shows is given up after this long.
constexpr milliseconds kGiveUp{20'000};

struct Area {
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
};

Display* dpy = nullptr;
Window hud = 0;

bool mapped() {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(dpy, hud, &attributes) && attributes.map_state == IsViewable;
}

// Where the HUD lies on the screen: it is placed at the same spot for every
// showing on one monitor.
Area hud_area() {
    XWindowAttributes attributes{};
    XGetWindowAttributes(dpy, hud, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, hud, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    return {x, y, static_cast<unsigned>(attributes.width), static_cast<unsigned>(attributes.height)};
}

XImage* look(const Area& area) {
    return XGetImage(dpy, DefaultRootWindow(dpy), area.x, area.y, area.width, area.height, AllPlanes, ZPixmap);
}

long differing(XImage* a, XImage* b) {
    long count = 0;
    for (int y = 0; y < a->height; ++y)
        for (int x = 0; x < a->width; ++x) count += XGetPixel(a, x, y) != XGetPixel(b, x, y);
    return count;
}

// Waits until the HUD is down and returns when it went down (now, when it
// already was).
Clock::time_point wait_hidden() {
    while (mapped()) std::this_thread::sleep_for(milliseconds(2));
    return Clock::now();
}

std::string wall_clock() {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long>(now.tv_usec / 1000));
    return text;
}

std::string ms_text(std::optional<Clock::duration> d) {
    if (!d) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double, std::milli>(*d).count());
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, milliseconds>> kinds;
    for (int i = 5; i < argc; ++i) {
        const char* equals = std::strchr(argv[i], '=');
        if (!equals) break;
        kinds.emplace_back(std::string(argv[i], static_cast<std::size_t>(equals - argv[i])), milliseconds(std::atoi(equals + 1)));
    }
    if (argc < 6 || kinds.size() != static_cast<std::size_t>(argc - 5)) {
        std::fprintf(stderr, "usage: key_to_hud WINDOW KEYSYM ROUNDS HOLD_MS KIND=MS_AFTER_HIDING...\n");
        return 2;
    }
    dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "key_to_hud: cannot open the display\n");
        return 1;
    }
    hud = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    const KeySym sym = XStringToKeysym(argv[2]);
    const KeyCode key = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
    if (key == 0) {
        std::fprintf(stderr, "key_to_hud: no key for %s\n", argv[2]);
        return 1;
    }
    const int rounds = std::atoi(argv[3]);
    const milliseconds hold{std::atoi(argv[4])};

    for (int round = 0; round < rounds; ++round) {
        for (const auto& [kind, after_hiding] : kinds) {
            const Clock::time_point due = wait_hidden() + after_hiding;
            // The look to compare with, taken just before the press: the HUD is down.
            std::this_thread::sleep_until(due - milliseconds(40));
            const Area area = hud_area();
            XImage* before = look(area);
            std::this_thread::sleep_until(due);

            const std::string at = wall_clock();
            const Clock::time_point down = Clock::now();
            XTestFakeKeyEvent(dpy, key, True, CurrentTime);
            XSync(dpy, False);
            std::optional<Clock::duration> to_mapped, to_drawn;
            while (!to_drawn && Clock::now() - down < kGiveUp) {
                if (!to_mapped && mapped()) to_mapped = Clock::now() - down;
                if (to_mapped) {
                    XImage* now = look(area);
                    const bool drawn = now && before && differing(before, now) >= kDrawnPixels;
                    if (now) XDestroyImage(now);
                    if (drawn) to_drawn = Clock::now() - down;
                }
                if (!to_drawn) std::this_thread::sleep_for(milliseconds(1));
            }
            if (before) XDestroyImage(before);
            std::this_thread::sleep_until(down + hold);
            XTestFakeKeyEvent(dpy, key, False, CurrentTime);
            XSync(dpy, False);
            std::printf("%s %s %s %s\n", kind.c_str(), at.c_str(), ms_text(to_mapped).c_str(),
                        ms_text(to_drawn).c_str());
            std::fflush(stdout);
            // The HUD comes down once the dictation's text is in.
            while (!mapped() && Clock::now() - down < kGiveUp) std::this_thread::sleep_for(milliseconds(2));
        }
    }
    XCloseDisplay(dpy);
    return 0;
}
