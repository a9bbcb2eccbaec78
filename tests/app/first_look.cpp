// Waits for a top-level window titled exactly <title>, <width> by <height>,
// to be on screen and prints the colour of its pixel at <x>,<y> as #RRGGBB
// the moment it is: what a user sees as the window appears, before its
// program may have drawn anything. Looks every millisecond, for at most
// <seconds>; prints nothing and fails when the window never shows.
//
//   first_look <title> <width> <height> <x> <y> <seconds>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace {

struct Wanted {
    const char* title;
    int width;
    int height;
};

bool is_wanted(Display* display, Window window, const Wanted& wanted) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
        attributes.width != wanted.width || attributes.height != wanted.height)
        return false;
    char* name = nullptr;
    if (!XFetchName(display, window, &name) || !name) return false;
    bool same = std::strcmp(name, wanted.title) == 0;
    XFree(name);
    return same;
}

// The window among `parent`'s children and grandchildren (a window manager
// puts each top-level window in a frame of its own).
Window find(Display* display, Window parent, const Wanted& wanted, int depth) {
    Window root_return, parent_return, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        if (is_wanted(display, children[i], wanted)) found = children[i];
        else if (depth > 1) found = find(display, children[i], wanted, depth - 1);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: first_look <title> <width> <height> <x> <y> <seconds>\n");
        return 2;
    }
    const Wanted wanted{argv[1], std::atoi(argv[2]), std::atoi(argv[3])};
    const int x = std::atoi(argv[4]), y = std::atoi(argv[5]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[6]));
    std::unique_ptr<Display, decltype(&XCloseDisplay)> opened(XOpenDisplay(nullptr), &XCloseDisplay);
    Display* display = opened.get();
    if (!display) {
        std::fprintf(stderr, "first_look: cannot open the display\n");
        return 1;
    }
    // Errors from windows that vanish while they are looked at are expected.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    while (std::chrono::steady_clock::now() < deadline) {
        if (Window window = find(display, DefaultRootWindow(display), wanted, 2)) {
            if (XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap)) {
                unsigned long pixel = XGetPixel(image, 0, 0);
                std::printf("#%02lX%02lX%02lX\n", (pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff);
                XDestroyImage(image);
                return 0;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 1;
}
