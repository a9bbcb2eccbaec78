#pragma once
// The portable pieces of start-up: the command line and the start-up line.
#include <span>
#include <string>
#include <string_view>

#include "core/version.h"
#include "settings/settings.h"

namespace vornask {

inline constexpr std::string_view kAppId = "com.zorvik.win";

// A write to a closed pipe or socket (standard error read by a program that
// has gone, a server that hung up) fails with EPIPE instead of ending the
// process.
void ignore_broken_pipes();

// True when any argument, the program path included, is exactly "--hidden".
bool has_hidden_flag(std::span<const char* const> argv);

// "Vornask 0.1.0 已启动 · 听写 {dictation} · 改写 {command}"
std::string startup_line(const HotkeySettings& hotkeys);

}  // namespace vornask
