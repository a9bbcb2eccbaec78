// Which sessions type past an input method, and the keysyms that do.
#include <gtest/gtest.h>

#include "platform/x11/input/input_method.h"
#include "platform/x11/input/keysym_of_char.h"

namespace vornask {
namespace {

TEST(InputMethodInSession, IsReadFromTheVariablesEveryProgramInherits) {
    struct Case {
        const char* xmodifiers;
        const char* gtk;
        const char* qt;
        bool method;
    };
    // One variable naming a method is enough, so the last row is true although XMODIFIERS says
    // none. In XMODIFIERS the name ends at the next @, which makes "@im=none@other=1" none and
    // "@im=fcitx5@other=1" a method. An xim module names no method itself: it counts only beside
    // an XMODIFIERS that does.
    const Case cases[] = {
        {"", "", "", false},
        {"@im=ibus", "", "", true},
        {"@im=fcitx", "xim", "xim", true},
        {"@im=none", "", "", false},
        {"@im=", "", "", false},
        {"@im=none@other=1", "", "", false},
        {"@im=fcitx5@other=1", "", "", true},
        {"", "ibus", "", true},
        {"", "", "fcitx", true},
        {"", "gtk-im-context-simple", "compose", false},
        {"", "simple", "", false},
        {"", "xim", "", false},
        {"@im=none", "fcitx", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(input_method_in_session(c.xmodifiers, c.gtk, c.qt), c.method)
            << "XMODIFIERS=" << c.xmodifiers << " GTK_IM_MODULE=" << c.gtk << " QT_IM_MODULE=" << c.qt;
}

TEST(UnicodeKeysymOfChar, NamesEveryPrintableCharacterByItsCodePoint) {
    struct Case {
        char32_t c;
        std::uint32_t layout;
        std::uint32_t past_method;
    };
    // The past_method value is 0x1000000 plus the code point, so U+00E9 gives 0x10000E9, where
    // layout keeps the plain Latin-1 0xE9. Beyond Latin-1 both columns agree. Tab keeps its
    // function keysym 0xFF09 in both; other controls and a lone surrogate give 0, no keysym.
    const Case cases[] = {
        {U'h', 0x68, 0x1000068},
        {U' ', 0x20, 0x1000020},
        {U',', 0x2C, 0x100002C},
        {U'~', 0x7E, 0x100007E},
        {U'\u00E9', 0xE9, 0x10000E9},
        {U'\u4E2D', 0x1004E2D, 0x1004E2D},
        {U'\U0001F600', 0x101F600, 0x101F600},
        {U'\t', 0xFF09, 0xFF09},
        {U'\x7F', 0, 0},
        {U'\x85', 0, 0},
        {U'\xD800', 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keysym_of_char(c.c), c.layout) << std::hex << static_cast<std::uint32_t>(c.c);
        EXPECT_EQ(unicode_keysym_of_char(c.c), c.past_method) << std::hex << static_cast<std::uint32_t>(c.c);
    }
}

}  // namespace
}  // namespace vornask
