#include "platform/x11/hooks/key_names.h"

#include <gtest/gtest.h>

namespace vornask {
namespace {

TEST(VkForXkbKey, PhysicalKeysWithTheLayoutsLatinLetters) {
    struct Case {
        const char* name;
        unsigned long keysym;
        std::optional<std::uint16_t> vk;
    };
    const Case cases[] = {
        {"RALT", 0xffea, 0xA5},     // Alt_R
        {"RALT", 0xfe03, 0xA5},     // ISO_Level3_Shift: an AltGr layout keeps Right Alt
        {"LALT", 0xffe9, 0xA4},
        {"LCTL", 0xffe3, 0xA2},
        {"RCTL", 0xffe4, 0xA3},
        {"LWIN", 0xffeb, 0x5B},
        {"RWIN", 0xffec, 0x5C},
        {"LFSH", 0xffe1, 0xA0},
        {"RTSH", 0xffe2, 0xA1},
        {"ESC", 0xff1b, 0x1B},
        {"SPCE", 0x20, 0x20},
        {"AC01", 'a', 0x41},
        {"AC01", 'q', 0x51},        // AZERTY: the key under the left little finger types q
        {"AD01", 'a', 0x41},
        {"AB01", 'w', 0x57},
        {"AD06", 'z', 0x5A},        // QWERTZ
        {"AC10", 'm', 0x4D},
        {"AC10", ';', 0xBA},
        {"AE01", '&', 0x31},        // AZERTY digits sit on the second level
        {"AE10", '0', 0x30},
        {"AD01", 0x6ca, 0x51},      // a Cyrillic letter: the US position
        {"TLDE", '`', 0xC0},
        {"FK01", 0xffbe, 0x70},
        {"FK12", 0xffc9, 0x7B},
        {"FK24", 0, 0x87},
        {"FK25", 0, std::nullopt},
        {"FK00", 0, std::nullopt},
        {"KP0", 0xffb0, 0x60},
        {"KP5", 0xff9d, 0x65},      // KP_Begin without NumLock is still the pad's 5
        {"KPEN", 0xff8d, 0x0D},
        {"KPAD", 0xffab, 0x6B},
        {"COMP", 0xff67, 0x5D},
        {"RTRN", 0xff0d, 0x0D},
        {"PRSC", 0xff61, 0x2C},
        {"I248", 0, std::nullopt},
        {"", 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vk_for_xkb_key(c.name, c.keysym), c.vk) << c.name << " " << c.keysym;
}

}  // namespace
}  // namespace vornask
