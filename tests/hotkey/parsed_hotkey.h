#pragma once
// The hotkey a test names by its text.
#include <gtest/gtest.h>

#include <string_view>

#include "hotkey/grammar.h"

namespace vornask {

// A text that does not parse fails the test and gives the empty hotkey.
inline Hotkey hk(std::string_view text) {
    auto parsed = parse_hotkey(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : Hotkey{};
}

}  // namespace vornask
