// Presses and releases keys through XTest exactly as named, one X event each:
// xdotool cannot press a lone Right Alt (it adds Left Alt), and the hotkeys
// are single modifier keys.
//
//   xtest_key down Alt_R | up Alt_R | tap Escape   (several pairs may follow)
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: xtest_key down|up|tap KEYSYM [down|up|tap KEYSYM]...\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "xtest_key: cannot open the display\n");
        return 1;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        KeySym sym = XStringToKeysym(argv[i + 1]);
        KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
        if (code == 0) {
            std::fprintf(stderr, "xtest_key: no key for %s\n", argv[i + 1]);
            return 1;
        }
        const char* what = argv[i];
        if (std::strcmp(what, "down") == 0 || std::strcmp(what, "tap") == 0)
            XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        if (std::strcmp(what, "up") == 0 || std::strcmp(what, "tap") == 0)
            XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    }
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return 0;
}
