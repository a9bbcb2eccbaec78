/*
 * Parses hotkey text into modifier groups plus at most one main key, and decides which key presses
 * fire the result. Parsing resolves words through two tables and a few number ranges; matching
 * reads a 256-entry table of held keys. The overlap test replays that same matching over modifier
 * states, and the pair check uses it to refuse a command hotkey that dictation would take. Display
 * names are built from the same key table, so the recorder and the parser agree.
 */
#include "hotkey/grammar.h"

#include <algorithm>
#include <string>

#include "core/text.h"

namespace vornask {

namespace {

struct ModifierWord {
    std::string_view word;
    std::uint16_t first;
    std::uint16_t second;  // 0 when the word names one side only
};

// Words must be lower case here, since they are compared with the lower-cased piece as they stand.
constexpr ModifierWord kModifierWords[] = {
    {"ctrl", kVkLControl, kVkRControl},
    {"control", kVkLControl, kVkRControl},
    {"lctrl", kVkLControl, 0},
    {"rctrl", kVkRControl, 0},
    {"shift", kVkLShift, kVkRShift},
    {"lshift", kVkLShift, 0},
    {"rshift", kVkRShift, 0},
    {"alt", kVkLMenu, kVkRMenu},
    {"lalt", kVkLMenu, 0},
    {"ralt", kVkRMenu, 0},
    {"altgr", kVkRMenu, 0},
    {"win", kVkLWin, kVkRWin},
    {"super", kVkLWin, kVkRWin},
    {"meta", kVkLWin, kVkRWin},
    {"lwin", kVkLWin, 0},
    {"rwin", kVkRWin, 0},
};

struct KeyName {
    std::string_view name;
    std::uint16_t vk;
};

// Searched in this order; the first match wins, also for display names.
constexpr KeyName kKeyNames[] = {
    {"Space", 0x20},        {"CapsLock", 0x14},       {"Tab", 0x09},
    {"Enter", 0x0D},        {"Backspace", 0x08},      {"Backquote", 0xC0},
    {"Minus", 0xBD},        {"Equal", 0xBB},          {"BracketLeft", 0xDB},
    {"BracketRight", 0xDD}, {"Backslash", 0xDC},      {"Semicolon", 0xBA},
    {"Quote", 0xDE},        {"Comma", 0xBC},          {"Period", 0xBE},
    {"Slash", 0xBF},        {"Insert", 0x2D},         {"Delete", 0x2E},
    {"Home", 0x24},         {"End", 0x23},            {"PageUp", 0x21},
    {"PageDown", 0x22},     {"Up", 0x26},             {"Down", 0x28},
    {"Left", 0x25},         {"Right", 0x27},          {"Pause", 0x13},
    {"ScrollLock", 0x91},   {"PrintScreen", 0x2C},    {"NumLock", 0x90},
    {"Apps", 0x5D},         {"NumpadMultiply", 0x6A}, {"NumpadAdd", 0x6B},
    {"NumpadSubtract", 0x6D}, {"NumpadDecimal", 0x6E}, {"NumpadDivide", 0x6F},
};

std::string quoted(std::string_view text) {
    return "「" + std::string(text) + "」";
}

// A run of ASCII digits as a number no larger than `limit`; none when the
// text is empty, holds anything else, or is larger. Leading zeros are fine.
std::optional<unsigned> small_decimal(std::string_view digits, unsigned limit) {
    if (digits.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checking after each digit also prevents overflow on long input. With limit 24, "025"
        // goes 0, 2, 25 and is refused.
        if (value > limit) return std::nullopt;
    }
    return value;
}

// `lower` is the trimmed, ASCII-lower-cased piece.
std::optional<std::uint16_t> resolve_key(std::string_view lower) {
    // Aliases are rewritten to table names first. "menu" means the Apps key here, not Alt.
    if (lower == "return") lower = "enter";
    else if (lower == "menu" || lower == "contextmenu") lower = "apps";
    else if (lower == "`") lower = "backquote";

    for (const auto& entry : kKeyNames)
        if (ascii_lower(entry.name) == lower) return entry.vk;

    constexpr std::string_view numpad = "numpad";
    if (lower.starts_with(numpad)) {
        // "numpad5" gives 0x60 + 5 = 0x65. A bare "numpad" or "numpad10" fails the number check
        // and ends up unrecognised.
        if (auto n = small_decimal(lower.substr(numpad.size()), 9))
            return static_cast<std::uint16_t>(0x60 + *n);
    }
    // The length check leaves a lone "f" to the letter rule below. "f12" gives 0x70 + 12 - 1 =
    // 0x7B; "f0" is refused.
    if (lower.size() > 1 && lower[0] == 'f') {
        if (auto n = small_decimal(lower.substr(1), 24); n && *n >= 1)
            return static_cast<std::uint16_t>(0x70 + *n - 1);
    }
    if (lower.size() == 1) {
        char c = lower[0];
        if (c >= 'a' && c <= 'z') return static_cast<std::uint16_t>(0x41 + (c - 'a'));
        if (c >= '0' && c <= '9') return static_cast<std::uint16_t>(0x30 + (c - '0'));
    }
    return std::nullopt;
}

// Keys that type or move the caret; alone they would break ordinary typing.
bool disturbs_typing(std::uint16_t vk) {
    // Keys outside these ranges, such as F5 (0x74), CapsLock (0x14) or Insert (0x2D), may serve as
    // a hotkey alone.
    return vk == 0x08 || vk == 0x09 || vk == 0x0D || vk == 0x20 || vk == 0x2E ||
           (vk >= 0x21 && vk <= 0x28) || (vk >= 0x30 && vk <= 0x39) ||
           (vk >= 0x41 && vk <= 0x5A) || (vk >= 0x60 && vk <= 0x6F) ||
           (vk >= 0xBA && vk <= 0xC0) || (vk >= 0xDB && vk <= 0xDE);
}

bool groups_contain_key(const Hotkey& hotkey, std::uint16_t vk) {
    for (const auto& group : hotkey.groups)
        for (auto k : group)
            if (k == vk) return true;
    return false;
}

bool combo_satisfied(const Hotkey& hotkey, const std::array<bool, 256>& down) {
    for (const auto& group : hotkey.groups) {
        bool any = false;
        // The mask keeps the index inside the 256-entry table.
        for (auto k : group) any = any || down[k & 0xFF];
        if (!any) return false;
    }
    // Modifiers must match exactly: with "ctrl+space", holding LCtrl and LShift fails because
    // LShift is in no group. Holding both Ctrl keys passes, as both belong to the group. Other
    // held keys are not looked at.
    for (auto m : kModifierKeys)
        if (down[m] && !groups_contain_key(hotkey, m)) return false;
    return true;
}

}  // namespace

bool is_modifier_key(std::uint16_t vk) {
    return std::find(kModifierKeys.begin(), kModifierKeys.end(), vk) != kModifierKeys.end();
}

Result<Hotkey> parse_hotkey(std::string_view text) {
    Hotkey hotkey;
    std::size_t start = 0;
    while (true) {
        std::size_t plus = text.find('+', start);
        std::string_view raw =
            text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        std::string_view piece = trim(raw);
        // Covers empty text, "ctrl+" and "a++b" alike. The plus sign is always a separator, so
        // that key has to be written by name, as "equal" or "numpadadd".
        if (piece.empty()) return fail("快捷键格式不对：" + quoted(text));
        std::string lower = ascii_lower(piece);

        const ModifierWord* word = nullptr;
        for (const auto& candidate : kModifierWords)
            if (candidate.word == lower) word = &candidate;

        if (word) {
            std::vector<std::uint16_t> group{word->first};
            if (word->second) group.push_back(word->second);
            // Groups may not share a key: "ctrl+rctrl" fails because RCtrl is already in the first
            // group, while "lctrl+rctrl" gives two groups that must both be held.
            for (auto k : group)
                if (groups_contain_key(hotkey, k))
                    return fail("快捷键里重复出现了" + quoted(piece));
            hotkey.groups.push_back(std::move(group));
        } else {
            auto key = resolve_key(lower);
            if (!key) return fail("不认识的按键" + quoted(piece));
            if (hotkey.key) return fail("快捷键" + quoted(text) + "只能有一个非修饰键");
            hotkey.key = key;
        }

        if (plus == std::string_view::npos) break;
        // After a trailing plus, start equals the text's length; substr accepts that and yields
        // the empty piece refused above.
        start = plus + 1;
    }

    // Checked only after the loop because pieces may come in any order: in "space+ctrl" the
    // modifier follows the key.
    if (hotkey.groups.empty() && hotkey.key && disturbs_typing(*hotkey.key))
        return fail("单独的" + quoted(trim(text)) + "会影响正常打字，请加上 Ctrl、Alt 等修饰键");
    return hotkey;
}

bool hotkey_matches(const Hotkey& hotkey, std::uint16_t vk, const std::array<bool, 256>& down) {
    // The pressed key must itself be a trigger, so pressing Ctrl while Space is held does not fire
    // "ctrl+space". The caller must already have marked vk in down, or a modifier-only hotkey
    // would find its own group unsatisfied.
    bool trigger = hotkey.key ? *hotkey.key == vk : groups_contain_key(hotkey, vk);
    return trigger && combo_satisfied(hotkey, down);
}

std::vector<std::uint16_t> hotkey_keys(const Hotkey& hotkey) {
    if (hotkey.key) return {*hotkey.key};
    std::vector<std::uint16_t> keys;
    for (const auto& group : hotkey.groups) keys.insert(keys.end(), group.begin(), group.end());
    return keys;
}

bool hotkey_covers(const Hotkey& a, const Hotkey& b) {
    const auto triggers = hotkey_keys(b);
    // For parsed hotkeys the outcome depends only on the trigger and the eight modifiers, so 256
    // states per trigger settle it. Example: a is "rctrl+space", b is "ctrl+space". State 4 holds
    // only LCtrl; with Space, b fires and a does not, so the answer is false. Swapped, it is true.
    for (unsigned state = 0; state < 256; ++state) {
        std::array<bool, 256> table{};
        for (std::size_t bit = 0; bit < kModifierKeys.size(); ++bit)
            if (state & (1u << bit)) table[kModifierKeys[bit]] = true;
        for (auto t : triggers) {
            auto with_trigger = table;
            with_trigger[t & 0xFF] = true;
            if (hotkey_matches(b, t, with_trigger) && !hotkey_matches(a, t, with_trigger))
                return false;
        }
    }
    return true;
}

Result<HotkeyPair> validate_hotkey_pair(std::string_view dictation, std::string_view command) {
    auto d = parse_hotkey(dictation);
    if (!d) return fail("听写快捷键：" + d.error());
    auto c = parse_hotkey(command);
    if (!c) return fail("改写快捷键：" + c.error());
    // Only this direction is refused. Dictation "rctrl+space" with command "ctrl+space" is
    // accepted, since LCtrl+Space still reaches the command.
    if (hotkey_covers(*d, *c)) {
        // Covering both ways means equal behaviour even when spelled differently, as with
        // "ctrl+space" and "control+space".
        if (hotkey_covers(*c, *d)) return fail("听写和改写的快捷键不能相同");
        return fail("改写快捷键" + quoted(trim(command)) + "会被听写快捷键" + quoted(trim(dictation)) +
                    "抢先触发，换一个不重叠的");
    }
    return HotkeyPair{std::move(*d), std::move(*c)};
}

std::optional<std::string_view> key_display_name(std::uint16_t vk) {
    // Built once, on the first call. The storage is static, so returned views stay valid after the
    // table is copied out of the lambda.
    static const auto names = [] {
        // Storage for the generated names; string_views point into it.
        static std::array<std::string, 256> storage;
        std::array<std::optional<std::string_view>, 256> table{};
        auto set = [&](std::uint16_t key, std::string name) {
            storage[key] = std::move(name);
            table[key] = storage[key];
        };
        // Walked backwards so that, if two entries share a key, the earlier one is written last
        // and wins, as in a forward search.
        for (auto it = std::rbegin(kKeyNames); it != std::rend(kKeyNames); ++it)
            set(it->vk, std::string(it->name));
        // These ranges mirror the arithmetic in resolve_key; change both together, or a recorded
        // name will not parse back to its key.
        for (unsigned c = 0; c < 26; ++c)
            set(static_cast<std::uint16_t>(0x41 + c), std::string(1, char('A' + c)));
        for (unsigned d = 0; d < 10; ++d) {
            set(static_cast<std::uint16_t>(0x30 + d), std::string(1, char('0' + d)));
            set(static_cast<std::uint16_t>(0x60 + d), std::string("Numpad").append(1, char('0' + d)));
        }
        for (unsigned f = 1; f <= 24; ++f) {
            std::string name = "F";
            name.append(std::to_string(f));
            set(static_cast<std::uint16_t>(0x70 + f - 1), std::move(name));
        }
        set(kVkEscape, "Esc");
        set(kVkLWin, "LWin");
        set(kVkRWin, "RWin");
        set(kVkLShift, "LShift");
        set(kVkRShift, "RShift");
        set(kVkLControl, "LCtrl");
        set(kVkRControl, "RCtrl");
        set(kVkLMenu, "LAlt");
        set(kVkRMenu, "RAlt");
        return table;
    }();
    // Larger values are refused instead of masked, which would give them another key's name.
    if (vk > 0xFF) return std::nullopt;
    return names[vk];
}

}  // namespace vornask
