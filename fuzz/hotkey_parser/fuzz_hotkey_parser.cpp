// Arbitrary bytes as a hotkey text. Whatever parses must be a well-formed
// hotkey: it covers itself, fires for its own trigger keys, and written back
// with its display names it parses to the same hotkey.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hotkey/grammar.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vornask;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_hotkey(text);
    if (!parsed) {
        check(!parsed.error().empty());
        return 0;
    }
    const Hotkey& h = *parsed;
    check(!h.groups.empty() || h.key.has_value());
    check(hotkey_covers(h, h));

    // Every group is one or two modifier keys, none shared between groups.
    std::array<bool, 256> seen{};
    std::string rewritten;
    for (const auto& group : h.groups) {
        check(group.size() == 1 || group.size() == 2);
        for (auto k : group) {
            check(is_modifier_key(k));
            check(!seen[k]);
            seen[k] = true;
        }
        // The two-key groups are the unsided words; the one-key groups are named by their key.
        std::string word;
        if (group.size() == 2) {
            word = group[0] == kVkLShift ? "Shift" : group[0] == kVkLControl ? "Ctrl"
                 : group[0] == kVkLMenu  ? "Alt"   : "Win";
        } else {
            auto name = key_display_name(group[0]);
            check(name.has_value());
            word = std::string(*name);
        }
        rewritten += (rewritten.empty() ? "" : "+") + word;
    }
    if (h.key) {
        check(!is_modifier_key(*h.key) && *h.key != kVkEscape);
        auto name = key_display_name(*h.key);
        check(name.has_value());
        rewritten += (rewritten.empty() ? "" : "+") + std::string(*name);
    }
    auto again = parse_hotkey(rewritten);
    check(again.has_value() && *again == h);

    // With the first key of each group and the trigger held, it fires.
    std::array<bool, 256> down{};
    for (const auto& group : h.groups) down[group[0]] = true;
    std::uint16_t trigger = h.key ? *h.key : h.groups[0][0];
    down[trigger & 0xFF] = true;
    check(hotkey_matches(h, trigger, down));

    // The pair check never crashes and refuses the hotkey paired with itself.
    check(!validate_hotkey_pair(text, text).has_value());
    return 0;
}
