// Typing through spare keys, as another program's Xlib sees the layout.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/x11/base/x_connection.h"
#include "platform/x11/input/xtest_keyboard.h"
// After GoogleTest: Xlib's macros spoil its names.
#include <X11/XKBlib.h>

namespace vornask {
namespace {

// Every keycode's plain and shifted symbol as `dpy`'s Xlib has them. Like
// any key lookup, the first one first asks the server for the keys of the
// layout changes this connection has been told of.
std::vector<std::pair<KeySym, KeySym>> symbols_seen(Display* dpy) {
    int low = 0, high = 0;
    XDisplayKeycodes(dpy, &low, &high);
    std::vector<std::pair<KeySym, KeySym>> seen;
    for (int code = low; code <= high; ++code)
        seen.emplace_back(XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(code), 0, 0),
                          XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(code), 0, 1));
    return seen;
}

// Xlib asks the server only for the keys of the changes it was told of
// before it asked, and forgets a change told while it waits for the answer.
// A program that reads the first change just as the next is made (a busy
// one reading late) must still end up with every key as it is.
TEST(SpareKeys, AProgramTakingInOneLayoutChangeAsTheNextIsMadeSeesEveryKeyAsItIs) {
    auto keyboard = XTestKeyboard::open();
    ASSERT_TRUE(keyboard.has_value()) << keyboard.error();
    // The first fake key makes the server's keyboard the XTest one, which
    // tells every program of the whole layout; that is over before it starts.
    ASSERT_TRUE((*keyboard)->type(U"a").has_value());
    auto late = open_x_display(nullptr);
    ASSERT_TRUE(late.has_value()) << late.error();
    symbols_seen(late->get());  // its Xlib has the layout
    XSync(late->get(), False);  // and is told of its changes

    ASSERT_TRUE((*keyboard)->type(U"一丁七万").has_value());
    // The program reads the notice of the change, but looks no key up yet.
    XSync(late->get(), False);
    ASSERT_GT(XEventsQueued(late->get(), QueuedAfterReading), 0);
    // New characters go on keys never pressed: keys the first change left alone.
    ASSERT_TRUE((*keyboard)->type(U"丈三上下").has_value());

    auto fresh = open_x_display(nullptr);
    ASSERT_TRUE(fresh.has_value()) << fresh.error();
    EXPECT_EQ(symbols_seen(late->get()), symbols_seen(fresh->get()));
}

}  // namespace
}  // namespace vornask
