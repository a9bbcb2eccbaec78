/*
 * Builds a table from keycode to virtual key out of XKB's symbols and key names, and unpacks the
 * server's key bitmap into a bitset indexed by the same keycodes.
 */
#include "platform/x11/hooks/x11_keymap.h"

#include <X11/XKBlib.h>

#include <cstring>
#include <string_view>

#include "platform/x11/hooks/key_names.h"

namespace vornask {

std::optional<X11Keymap> read_x11_keymap(Display* dpy) {
    X11Keymap map;
    map.vk_of_keycode.fill(kVkUnmapped);
    XkbDescPtr desc = XkbGetMap(dpy, XkbKeySymsMask, XkbUseCoreKbd);
    if (!desc) return std::nullopt;
    if (XkbGetNames(dpy, XkbKeyNamesMask, desc) != Success || !desc->names || !desc->names->keys) {
        XkbFreeKeyboard(desc, 0, True);
        return std::nullopt;
    }
    for (int code = desc->min_key_code; code <= desc->max_key_code && code < 256; ++code) {
        const char* raw = desc->names->keys[code].name;
        // A four-character name fills its field with no terminating zero, so the length is
        // bounded.
        std::string_view name(raw, strnlen(raw, XkbKeyNameLength));
        int width = XkbKeyNumSyms(desc, code);
        // A key without symbols has no entry to read, so its base stays NoSymbol.
        KeySym base = width > 0 ? XkbKeySymEntry(desc, code, 0, 0) : NoSymbol;
        if (auto vk = vk_for_xkb_key(name, base)) map.vk_of_keycode[code] = *vk;
        // A key with no symbol and no name stands in for the dummy key:
        // applications see a key press that means nothing.
        if (width == 0 && name.empty()) map.dummy_keycode = code;
    }
    XkbFreeKeyboard(desc, 0, True);
    return map;
}

std::bitset<256> server_keys_down(Display* dpy) {
    char keys[32] = {};
    XQueryKeymap(dpy, keys);
    std::bitset<256> down;
    // Each byte holds eight keycodes, lowest bit first: keycode 38 is bit 6 of byte 4.
    for (int code = 0; code < 256; ++code) down[code] = (keys[code / 8] >> (code % 8)) & 1;
    return down;
}

}  // namespace vornask
