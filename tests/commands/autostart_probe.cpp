// Stands in for the program in the autostart tests, started from a copy
// placed where an install puts the program. Says "ready", waits for a line
// (meanwhile the test may replace or remove the copy's file, as a rebuild or
// a package upgrade does), turns autostart on and says what came of it.
#include <iostream>
#include <string>

#include "commands/autostart_entry.h"

int main() {
    std::cout << "ready" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    if (auto set = vornask::set_autostart_enabled(true); !set) {
        std::cout << "rejected: " << set.error() << std::endl;
        return 0;
    }
    auto enabled = vornask::autostart_enabled();
    std::cout << "enabled: " << (!enabled ? "error: " + enabled.error() : *enabled ? "true" : "false")
              << std::endl;
    return 0;
}
