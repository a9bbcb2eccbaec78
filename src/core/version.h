#pragma once
// The program's version, as the start-up line and the about page tell it.
#include <string_view>

namespace vornask {

inline constexpr std::string_view kAppVersion = "0.1.0";

}  // namespace vornask
