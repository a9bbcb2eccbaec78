/*
 * Backs large blocks with private anonymous mappings; mapping and unmapping round the size the
 * same way, so a block goes back at the length it was mapped with.
 */
#include "core/mapped_allocator.h"

#include <sys/mman.h>
#include <unistd.h>

namespace vornask {

namespace {

std::size_t whole_pages(std::size_t bytes) {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    if (bytes == 0) return page;
    // Zero marks a size whose rounding up would wrap round, which map_pages turns into null.
    if (bytes > std::numeric_limits<std::size_t>::max() - (page - 1)) return 0;
    return (bytes + page - 1) / page * page;
}

}  // namespace

void* map_pages(std::size_t bytes) noexcept {
    const std::size_t length = whole_pages(bytes);
    if (length == 0) return nullptr;
    void* block = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void unmap_pages(void* block, std::size_t bytes) noexcept {
    if (block) ::munmap(block, whole_pages(bytes));
}

}  // namespace vornask
