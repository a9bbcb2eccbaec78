/*
 * Maps an XKB key name and its base keysym to a Windows-style virtual-key code. Letters and digits
 * in the main block follow the layout's keysym, function keys are computed from their number, and
 * everything else is looked up by name in a fixed table of US positions.
 */
#include "platform/x11/hooks/key_names.h"

#include <array>

namespace vornask {

namespace {

struct NamedKey {
    std::string_view name;
    std::uint16_t vk;
};

// US positions of the main block, then every other key by its role.
constexpr NamedKey kPhysicalKeys[] = {
    {"ESC", 0x1B},  {"TLDE", 0xC0}, {"AE01", 0x31}, {"AE02", 0x32}, {"AE03", 0x33},
    {"AE04", 0x34}, {"AE05", 0x35}, {"AE06", 0x36}, {"AE07", 0x37}, {"AE08", 0x38},
    {"AE09", 0x39}, {"AE10", 0x30}, {"AE11", 0xBD}, {"AE12", 0xBB}, {"BKSP", 0x08},
    {"TAB", 0x09},  {"AD01", 0x51}, {"AD02", 0x57}, {"AD03", 0x45}, {"AD04", 0x52},
    {"AD05", 0x54}, {"AD06", 0x59}, {"AD07", 0x55}, {"AD08", 0x49}, {"AD09", 0x4F},
    {"AD10", 0x50}, {"AD11", 0xDB}, {"AD12", 0xDD}, {"BKSL", 0xDC}, {"CAPS", 0x14},
    {"AC01", 0x41}, {"AC02", 0x53}, {"AC03", 0x44}, {"AC04", 0x46}, {"AC05", 0x47},
    {"AC06", 0x48}, {"AC07", 0x4A}, {"AC08", 0x4B}, {"AC09", 0x4C}, {"AC10", 0xBA},
    {"AC11", 0xDE}, {"RTRN", 0x0D}, {"LFSH", 0xA0}, {"AB01", 0x5A}, {"AB02", 0x58},
    {"AB03", 0x43}, {"AB04", 0x56}, {"AB05", 0x42}, {"AB06", 0x4E}, {"AB07", 0x4D},
    {"AB08", 0xBC}, {"AB09", 0xBE}, {"AB10", 0xBF}, {"RTSH", 0xA1}, {"LSGT", 0xE2},
    {"LCTL", 0xA2}, {"LWIN", 0x5B}, {"LALT", 0xA4}, {"SPCE", 0x20}, {"RALT", 0xA5},
    {"RWIN", 0x5C}, {"COMP", 0x5D}, {"MENU", 0x5D}, {"RCTL", 0xA3}, {"PRSC", 0x2C},
    {"SCLK", 0x91}, {"PAUS", 0x13}, {"INS", 0x2D},  {"HOME", 0x24}, {"PGUP", 0x21},
    {"DELE", 0x2E}, {"END", 0x23},  {"PGDN", 0x22}, {"UP", 0x26},   {"LEFT", 0x25},
    {"DOWN", 0x28}, {"RGHT", 0x27}, {"NMLK", 0x90}, {"KPDV", 0x6F}, {"KPMU", 0x6A},
    {"KPSU", 0x6D}, {"KPAD", 0x6B}, {"KPEN", 0x0D}, {"KPDL", 0x6E}, {"KP0", 0x60},
    {"KP1", 0x61},  {"KP2", 0x62},  {"KP3", 0x63},  {"KP4", 0x64},  {"KP5", 0x65},
    {"KP6", 0x66},  {"KP7", 0x67},  {"KP8", 0x68},  {"KP9", 0x69},
};

// Matches the lettered rows such as AD01. TLDE, BKSL and LSGT fall outside, so their code comes
// from the table whatever the layout.
bool in_main_block(std::string_view name) {
    return name.size() == 4 && name[0] == 'A' &&
           (name[1] == 'E' || name[1] == 'D' || name[1] == 'C' || name[1] == 'B');
}

}  // namespace

std::optional<std::uint16_t> vk_for_xkb_key(std::string_view name, unsigned long base_keysym) {
    // The keysym goes before the table so that a letter follows the layout: on AZERTY, AD01 gives
    // 'a' and yields 0x41, not the table's 0x51. Any other keysym, such as an ampersand on AE01,
    // falls through to the position's code, here 0x31.
    if (in_main_block(name)) {
        // Latin keysyms of letters and digits equal their ASCII codes.
        if (base_keysym >= 'a' && base_keysym <= 'z')
            return static_cast<std::uint16_t>(base_keysym - 'a' + 0x41);
        if (base_keysym >= 'A' && base_keysym <= 'Z')
            return static_cast<std::uint16_t>(base_keysym - 'A' + 0x41);
        if (base_keysym >= '0' && base_keysym <= '9')
            return static_cast<std::uint16_t>(base_keysym - '0' + 0x30);
    }
    if (name.size() == 4 && name[0] == 'F' && name[1] == 'K' && name[2] >= '0' && name[2] <= '9' &&
        name[3] >= '0' && name[3] <= '9') {
        int n = (name[2] - '0') * 10 + (name[3] - '0');
        // FK05 gives 0x70 + 5 - 1 = 0x74, and FK24 ends the range at 0x87. FK00 and FK25 upward
        // have no code.
        if (n >= 1 && n <= 24) return static_cast<std::uint16_t>(0x70 + n - 1);
        return std::nullopt;
    }
    // Names must match exactly, case included; one that is not in the table gives nullopt.
    for (const auto& key : kPhysicalKeys)
        if (key.name == name) return key.vk;
    return std::nullopt;
}

}  // namespace vornask
