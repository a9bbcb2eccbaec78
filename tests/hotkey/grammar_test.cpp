/*
 * Feeds tables of hotkey texts, key codes and key states to the grammar functions and compares the
 * results with hand-written expectations. A parsed hotkey is a list of modifier groups plus an
 * optional main key: Ctrl gives one group holding both sides, LCtrl a group of one. Two tests
 * sweep the 256 key codes instead, tying the names from key_display_name to what parse_hotkey
 * accepts. The matching, covering and pair tables build their hotkeys from text with hk, so a
 * parser failure shows up there too.
 */
#include "hotkey/grammar.h"

#include <gtest/gtest.h>

#include <string>

#include "parsed_hotkey.h"

namespace vornask {
namespace {

using Groups = std::vector<std::vector<std::uint16_t>>;

struct ParseOk {
    std::string text;
    // One inner list per modifier word, in the order written; holding one code of a list satisfies
    // that group. The comparison is order-sensitive, so Ctrl before Shift must stay so.
    Groups groups;
    // Empty when the text names modifiers alone, as in RAlt or LCtrl+RCtrl.
    std::optional<std::uint16_t> key;
};

class ParseAccepts : public ::testing::TestWithParam<ParseOk> {};

TEST_P(ParseAccepts, GivesGroupsAndKey) {
    const auto& c = GetParam();
    auto parsed = parse_hotkey(c.text);
    // Must stop the test on failure, since the lines below read through the result.
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->groups, c.groups);
    EXPECT_EQ(parsed->key, c.key);
}

// Names match in any letter case, and the main key may come before its modifiers. Leading zeros in
// a number are ignored: F05 gives 0x74, four above F1 at 0x70, and Numpad007 equals numpad7. Menu
// is the context menu key 0x5D, not Alt. The literal with the ideographic space is split before
// "Ctrl" because C is a hex digit and would otherwise be read as part of the \x80 escape.
INSTANTIATE_TEST_SUITE_P(
    Hotkeys, ParseAccepts,
    ::testing::Values(
        ParseOk{"RAlt", {{0xA5}}, std::nullopt},
        ParseOk{"RCtrl", {{0xA3}}, std::nullopt},
        ParseOk{"ctrl + shift + space", {{0xA2, 0xA3}, {0xA0, 0xA1}}, 0x20},
        ParseOk{"Space+Ctrl", {{0xA2, 0xA3}}, 0x20},
        ParseOk{"LCtrl+RCtrl", {{0xA2}, {0xA3}}, std::nullopt},
        ParseOk{"Control+Alt+Win", {{0xA2, 0xA3}, {0xA4, 0xA5}, {0x5B, 0x5C}}, std::nullopt},
        ParseOk{"Super+A", {{0x5B, 0x5C}}, 0x41},
        ParseOk{"META+z", {{0x5B, 0x5C}}, 0x5A},
        ParseOk{"AltGr", {{0xA5}}, std::nullopt},
        ParseOk{"LShift+RShift+LAlt+LWin+RWin", {{0xA0}, {0xA1}, {0xA4}, {0x5B}, {0x5C}}, std::nullopt},
        ParseOk{"Ctrl+Return", {{0xA2, 0xA3}}, 0x0D},
        ParseOk{"Ctrl+Menu", {{0xA2, 0xA3}}, 0x5D},
        ParseOk{"Ctrl+ContextMenu", {{0xA2, 0xA3}}, 0x5D},
        ParseOk{"Ctrl+`", {{0xA2, 0xA3}}, 0xC0},
        ParseOk{"Ctrl+backquote", {{0xA2, 0xA3}}, 0xC0},
        ParseOk{"Ctrl+NUMPADADD", {{0xA2, 0xA3}}, 0x6B},
        ParseOk{"Ctrl+numpad7", {{0xA2, 0xA3}}, 0x67},
        ParseOk{"Ctrl+Numpad007", {{0xA2, 0xA3}}, 0x67},
        ParseOk{"Ctrl+F05", {{0xA2, 0xA3}}, 0x74},
        ParseOk{"Ctrl+F", {{0xA2, 0xA3}}, 0x46},
        ParseOk{"Alt+9", {{0xA4, 0xA5}}, 0x39},
        ParseOk{"Ctrl+PageDown", {{0xA2, 0xA3}}, 0x22},
        ParseOk{"Shift+PrintScreen", {{0xA0, 0xA1}}, 0x2C},
        // Unicode blanks around pieces are trimmed.
        ParseOk{"\xE3\x80\x80" "Ctrl\xC2\xA0+ A ", {{0xA2, 0xA3}}, 0x41},
        // Lone keys that do not type.
        ParseOk{"F9", {}, 0x78},
        ParseOk{"F24", {}, 0x87},
        ParseOk{"F1", {}, 0x70},
        ParseOk{"Pause", {}, 0x13},
        ParseOk{"CapsLock", {}, 0x14},
        ParseOk{"ScrollLock", {}, 0x91},
        ParseOk{"NumLock", {}, 0x90},
        ParseOk{"Insert", {}, 0x2D},
        ParseOk{"Apps", {}, 0x5D},
        ParseOk{" printscreen ", {}, 0x2C}));

struct ParseFail {
    std::string text;
    // The complete text, compared byte for byte, including the blanks inside the quotation marks.
    std::string message;
};

class ParseRefuses : public ::testing::TestWithParam<ParseFail> {};

TEST_P(ParseRefuses, WithItsMessage) {
    const auto& c = GetParam();
    auto parsed = parse_hotkey(c.text);
    // error() may be read only from a failed result, so an accepted text has to end the test here.
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.message);
}

// Format and two-main-key messages quote the whole text with its blanks; the others quote one
// trimmed piece as typed. Modifiers count as repeated when their codes overlap: RAlt+Alt share
// 0xA5 and are refused, while LCtrl+RCtrl share nothing and parse. The twenty-digit F number does
// not fit in 64 bits and must end as an unknown key, not wrap round to a valid one.
INSTANTIATE_TEST_SUITE_P(
    Hotkeys, ParseRefuses,
    ::testing::Values(
        ParseFail{"", "快捷键格式不对：「」"},
        ParseFail{"   ", "快捷键格式不对：「   」"},
        ParseFail{"Ctrl+", "快捷键格式不对：「Ctrl+」"},
        ParseFail{"+A", "快捷键格式不对：「+A」"},
        ParseFail{" Ctrl++A ", "快捷键格式不对：「 Ctrl++A 」"},
        ParseFail{"Ctrl+ \xE3\x80\x80", "快捷键格式不对：「Ctrl+ \xE3\x80\x80」"},
        ParseFail{"Esc", "不认识的按键「Esc」"},
        ParseFail{"Ctrl+Escape", "不认识的按键「Escape」"},
        ParseFail{"Ctrl+F25", "不认识的按键「F25」"},
        ParseFail{"Ctrl+F0", "不认识的按键「F0」"},
        ParseFail{"Ctrl+ Numpad10 ", "不认识的按键「Numpad10」"},
        ParseFail{"Ctrl+Numpad", "不认识的按键「Numpad」"},
        ParseFail{"Ctrl+F99999999999999999999", "不认识的按键「F99999999999999999999」"},
        ParseFail{"Ctrl+Numpad-1", "不认识的按键「Numpad-1」"},
        ParseFail{"Ctrl+AB", "不认识的按键「AB」"},
        ParseFail{"Ctrl+Ａ", "不认识的按键「Ａ」"},
        ParseFail{"Ctrl+A+B", "快捷键「Ctrl+A+B」只能有一个非修饰键"},
        ParseFail{" A+Ctrl+Space", "快捷键「 A+Ctrl+Space」只能有一个非修饰键"},
        // The unknown piece is reported even after a second main key.
        ParseFail{"Ctrl+A+Esc", "不认识的按键「Esc」"},
        ParseFail{"Ctrl+Control", "快捷键里重复出现了「Control」"},
        ParseFail{"Ctrl+LCtrl", "快捷键里重复出现了「LCtrl」"},
        ParseFail{"RAlt+Alt", "快捷键里重复出现了「Alt」"},
        ParseFail{"Win+ super ", "快捷键里重复出现了「super」"},
        ParseFail{"A", "单独的「A」会影响正常打字，请加上 Ctrl、Alt 等修饰键"},
        ParseFail{" Space ", "单独的「Space」会影响正常打字，请加上 Ctrl、Alt 等修饰键"},
        ParseFail{"Numpad1", "单独的「Numpad1」会影响正常打字，请加上 Ctrl、Alt 等修饰键"},
        ParseFail{"7", "单独的「7」会影响正常打字，请加上 Ctrl、Alt 等修饰键"},
        ParseFail{"Home", "单独的「Home」会影响正常打字，请加上 Ctrl、Alt 等修饰键"},
        ParseFail{"Delete", "单独的「Delete」会影响正常打字，请加上 Ctrl、Alt 等修饰键"},
        ParseFail{"`", "单独的「`」会影响正常打字，请加上 Ctrl、Alt 等修饰键"},
        ParseFail{"Quote", "单独的「Quote」会影响正常打字，请加上 Ctrl、Alt 等修饰键"},
        ParseFail{"NumpadDivide", "单独的「NumpadDivide」会影响正常打字，请加上 Ctrl、Alt 等修饰键"},
        ParseFail{"Return", "单独的「Return」会影响正常打字，请加上 Ctrl、Alt 等修饰键"}));

// Every lone key is refused exactly when it types or moves the caret.
TEST(ParseHotkey, LoneKeyRefusalFollowsTheTypingKeys) {
    for (unsigned vk = 0; vk < 256; ++vk) {
        auto name = key_display_name(static_cast<std::uint16_t>(vk));
        // Esc is skipped because the parser refuses it as unknown rather than as a typing key, and
        // modifiers because they are valid hotkeys on their own.
        if (!name || *name == "Esc" || is_modifier_key(static_cast<std::uint16_t>(vk))) continue;
        // Written out by code, separately from the parser, so the two can disagree. Insert at 0x2D
        // lies between the range ending at 0x28 and Delete at 0x2E, so it is accepted alone while
        // Delete is refused.
        bool types = vk == 0x08 || vk == 0x09 || vk == 0x0D || vk == 0x20 || vk == 0x2E ||
                     (vk >= 0x21 && vk <= 0x28) || (vk >= 0x30 && vk <= 0x39) ||
                     (vk >= 0x41 && vk <= 0x5A) || (vk >= 0x60 && vk <= 0x6F) ||
                     (vk >= 0xBA && vk <= 0xC0) || (vk >= 0xDB && vk <= 0xDE);
        auto parsed = parse_hotkey(*name);
        EXPECT_EQ(parsed.has_value(), !types) << *name;
    }
}

// Each display name reads back as its own key (Esc aside), so a captured key
// can always be written as a hotkey.
TEST(KeyDisplayName, ReadsBackAsTheSameKey) {
    int named = 0;
    for (unsigned vk = 0; vk < 256; ++vk) {
        auto name = key_display_name(static_cast<std::uint16_t>(vk));
        if (!name || vk == kVkEscape) continue;
        ++named;
        // The Ctrl prefix lets typing keys through, which would be refused alone. For a modifier
        // this result goes unused: Ctrl+LCtrl, for one, is a repetition, so the branch below
        // parses the name by itself.
        auto parsed = parse_hotkey("Ctrl+" + std::string(*name));
        if (is_modifier_key(static_cast<std::uint16_t>(vk))) {
            auto alone = parse_hotkey(*name);
            ASSERT_TRUE(alone) << *name;
            EXPECT_EQ(alone->groups, Groups{{static_cast<std::uint16_t>(vk)}});
            continue;
        }
        ASSERT_TRUE(parsed) << *name << ": " << parsed.error();
        EXPECT_EQ(parsed->key, vk) << *name;
    }
    // 26 letters, 10 digits, 10 pad digits, 24 F keys, 36 table keys, 8 modifiers.
    EXPECT_EQ(named, 26 + 10 + 10 + 24 + 36 + 8);
}

// The side-neutral Shift and Ctrl codes 0x10 and 0x11 have no name, unlike their left and right
// forms. 0x141 checks that a code above 0xFF is not cut down to 0x41 and shown as A.
TEST(KeyDisplayName, NamesTheRecorderShows) {
    struct Case { std::uint16_t vk; std::optional<std::string_view> name; };
    const Case cases[] = {
        {0x1B, "Esc"},      {0xA2, "LCtrl"},   {0xA3, "RCtrl"},   {0xA4, "LAlt"},
        {0xA5, "RAlt"},     {0xA0, "LShift"},  {0xA1, "RShift"},  {0x5B, "LWin"},
        {0x5C, "RWin"},     {0x41, "A"},       {0x5A, "Z"},       {0x30, "0"},
        {0x65, "Numpad5"},  {0x7B, "F12"},     {0x87, "F24"},     {0x20, "Space"},
        {0x5D, "Apps"},     {0x6E, "NumpadDecimal"}, {0xC0, "Backquote"},
        {0x10, std::nullopt}, {0x11, std::nullopt}, {0x6C, std::nullopt},
        {0xE8, std::nullopt}, {0xFF, std::nullopt}, {0x141, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(key_display_name(c.vk), c.name) << c.vk;
}

// Builds the key-state table that hotkey_matches takes; the mask keeps the index inside the 256
// entries.
std::array<bool, 256> held(std::initializer_list<std::uint16_t> keys) {
    std::array<bool, 256> down{};
    for (auto k : keys) down[k & 0xFF] = true;
    return down;
}

TEST(HotkeyMatches, Table) {
    struct Case {
        std::string_view hotkey;
        // The key whose press is being judged; the rows list it in `down` as well.
        std::uint16_t vk;
        // Refers to an array that lives as long as `cases`, so a Case must not outlive this
        // function.
        std::initializer_list<std::uint16_t> down;
        bool fires;
    };
    const Case cases[] = {
        {"RAlt", 0xA5, {0xA5}, true},
        {"RAlt", 0xA4, {0xA4}, false},
        {"RAlt", 0xA5, {0xA5, 0xA2}, false},          // left Ctrl also held
        {"RAlt", 0xA5, {0xA5, 0x41}, true},           // a plain key plays no part
        {"Alt", 0xA4, {0xA4}, true},
        {"Alt", 0xA5, {0xA5, 0xA4}, true},
        {"Ctrl+Space", 0x20, {0xA2, 0x20}, true},
        {"Ctrl+Space", 0x20, {0xA3, 0x20}, true},
        {"Ctrl+Space", 0x20, {0xA2, 0xA0, 0x20}, false},  // Shift also held
        {"Ctrl+Space", 0x20, {0x20}, false},
        {"Ctrl+Space", 0xA2, {0xA2, 0x20}, false},   // only the main key fires it
        {"LCtrl+RCtrl", 0xA3, {0xA2, 0xA3}, true},
        {"LCtrl+RCtrl", 0xA3, {0xA3}, false},
        {"F9", 0x78, {0x78}, true},
        {"F9", 0x78, {0x78, 0xA0}, false},
        {"Win+A", 0x41, {0x5C, 0x41}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hotkey_matches(hk(c.hotkey), c.vk, held(c.down)), c.fires)
            << c.hotkey << " vk " << c.vk;
}

// Covering runs one way: Ctrl+Space takes in LCtrl+Space, but right Ctrl fires only the wider one.
// RCtrl and RCtrl+A cover each other in neither direction because their main keys differ.
TEST(HotkeyCovers, Table) {
    struct Case {
        std::string_view a, b;
        bool covers;
    };
    const Case cases[] = {
        {"Ctrl+Space", "LCtrl+Space", true},
        {"LCtrl+Space", "Ctrl+Space", false},
        {"Alt", "RAlt", true},
        {"RAlt", "Alt", false},
        {"RAlt", "RAlt", true},
        {"RAlt", "AltGr", true},
        {"RAlt", "RCtrl", false},
        {"RCtrl", "RCtrl+A", false},
        {"RCtrl+A", "RCtrl", false},
        {"Ctrl+Shift+Space", "Shift+Ctrl+Space", true},
        {"Ctrl+Space", "Ctrl+Shift+Space", false},
        {"Ctrl", "LCtrl+RCtrl", true},   // both down still satisfies the Ctrl group
        {"LCtrl+RCtrl", "LCtrl+RCtrl", true},
        {"F9", "F9", true},
        {"F9", "Ctrl+F9", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hotkey_covers(hk(c.a), hk(c.b)), c.covers) << c.a << " covers " << c.b;
}

// Sameness is judged on the parsed hotkeys, so altgr equals RAlt. It has to be tested before
// overlap, because a hotkey also covers itself and would get the other message. Overlap is refused
// only when dictation covers command: LCtrl+Space for dictation leaves right Ctrl free for a
// Ctrl+Space command.
TEST(ValidateHotkeyPair, Messages) {
    struct Case {
        std::string_view dictation, command;
        // Empty means the pair is accepted and must equal the two texts parsed separately.
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"RAlt", "RCtrl", std::nullopt},
        {"RAlt", "RAlt", "听写和改写的快捷键不能相同"},
        {"RAlt", " altgr ", "听写和改写的快捷键不能相同"},
        {" Alt ", " RAlt ", "改写快捷键「RAlt」会被听写快捷键「Alt」抢先触发，换一个不重叠的"},
        {"Ctrl+Space", "LCtrl+Space", "改写快捷键「LCtrl+Space」会被听写快捷键「Ctrl+Space」抢先触发，换一个不重叠的"},
        {"LCtrl+Space", "Ctrl+Space", std::nullopt},
        {"RCtrl+A", "RCtrl", std::nullopt},
        {"RCtrl", "RCtrl+A", std::nullopt},
        {"Esc", "RCtrl", "听写快捷键：不认识的按键「Esc」"},
        {"RAlt", "", "改写快捷键：快捷键格式不对：「」"},
        // The dictation text is checked first.
        {"A", "Ctrl+A+B", "听写快捷键：单独的「A」会影响正常打字，请加上 Ctrl、Alt 等修饰键"},
    };
    for (const auto& c : cases) {
        auto pair = validate_hotkey_pair(c.dictation, c.command);
        if (!c.message) {
            ASSERT_TRUE(pair) << pair.error();
            EXPECT_EQ(pair->dictation, hk(c.dictation));
            EXPECT_EQ(pair->command, hk(c.command));
        } else {
            ASSERT_FALSE(pair) << c.dictation << " / " << c.command;
            EXPECT_EQ(pair.error(), *c.message);
        }
    }
}

}  // namespace
}  // namespace vornask
