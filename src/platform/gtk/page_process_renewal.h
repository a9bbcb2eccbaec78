#pragma once
// When the pages' web process is started again, unseen, to give back what
// its engine keeps for good. Every release gives back the engine's caches and
// free memory, yet over hundreds of dictations of varied text the process
// still kept some kilobytes more after each one. A process started again
// holds what a fresh one holds; its pages load again while none is shown.
//
// Its floor is its memory after its first release, or a lower figure after a
// later one; once a release leaves it more than kGrowthKib above that while
// no page is shown, it is started again, and the new process sets its own
// floor. A page loaded after the floor was set (the main window's, first
// shown) costs one such start, no more.
#include <cstdint>
#include <optional>

namespace vornask {

class PageProcessRenewal {
public:
    static constexpr std::uint64_t kGrowthKib = 4 * 1024;

    // Hears the process's anonymous memory after a release, and whether a
    // page window is on screen; says whether to start the process again now.
    bool after_release(std::uint64_t kept_kib, bool page_shown);
    // The process ended (asked to, or not) and a new one starts.
    void process_started();

private:
    std::optional<std::uint64_t> floor_kib_;
};

}  // namespace vornask
