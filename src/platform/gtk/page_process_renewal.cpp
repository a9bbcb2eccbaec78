/*
 * Keeps the lowest kept figure since process start and measures later ones against it.
 */
#include "platform/gtk/page_process_renewal.h"

#include <algorithm>

namespace vornask {

bool PageProcessRenewal::after_release(std::uint64_t kept_kib, bool page_shown) {
    if (!floor_kib_) {
        floor_kib_ = kept_kib;
        return false;
    }
    floor_kib_ = std::min(*floor_kib_, kept_kib);
    // With a floor of 50000, 54096 is not enough; 54097 is.
    return !page_shown && kept_kib > *floor_kib_ + kGrowthKib;
}

void PageProcessRenewal::process_started() { floor_kib_.reset(); }

}  // namespace vornask
