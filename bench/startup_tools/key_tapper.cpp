// Taps one key through XTest again and again, as a user who wants to dictate
// the moment the program is up: each tap holds the key for a few
// milliseconds. Stops, with the key up, when a line (or the end) arrives on
// standard input.
//
//   key_tapper KEYSYM PERIOD_MS
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: key_tapper KEYSYM PERIOD_MS\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "key_tapper: cannot open the display\n");
        return 1;
    }
    KeySym sym = XStringToKeysym(argv[1]);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
    if (code == 0) {
        std::fprintf(stderr, "key_tapper: no key for %s\n", argv[1]);
        return 1;
    }
    const int half = std::atoi(argv[2]) / 2 > 0 ? std::atoi(argv[2]) / 2 : 1;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    for (;;) {
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XSync(dpy, False);
        const int held = poll(&in, 1, half);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        XSync(dpy, False);
        if (held != 0 || poll(&in, 1, half) != 0) break;
    }
    XCloseDisplay(dpy);
    return 0;
}
