#pragma once
// An allocator whose large blocks are anonymous mappings of their own, handed
// back to the system the moment the block is freed, for the buffers that
// grow with a recording's length. From malloc, such blocks of tens of
// megabytes, made and freed on short-lived threads, raise the C library's
// mapping and trimming thresholds, and the next ones then come from the
// arena of whichever thread made them and stay there once freed: no trim
// gives them back. A mapping is returned by the kernel, whatever state the
// allocator is in. Capacity not yet written costs no memory: the kernel
// supplies each page when it is first touched.
#include <cstddef>
#include <limits>
#include <memory>
#include <new>

namespace vornask {

// Smaller blocks come from the C library's allocator, which serves them best:
// what it may keep of them is as small, while a mapping costs its page faults
// and an unmapping that every core the process ran on must hear of (about a
// millisecond on a loaded machine), on every short dictation.
inline constexpr std::size_t kMappedBlockBytes = 16 * 1024;

// `bytes` rounded up to whole pages, at least one; null when the system refuses.
void* map_pages(std::size_t bytes) noexcept;
// Gives back a block of map_pages(bytes).
void unmap_pages(void* block, std::size_t bytes) noexcept;

template <class T>
struct MappedAllocator {
    using value_type = T;

    MappedAllocator() = default;
    template <class U>
    MappedAllocator(const MappedAllocator<U>&) noexcept {}

    // Throws as std::allocator does, so a container's growth fails the same way.
    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        if (n * sizeof(T) < kMappedBlockBytes) return std::allocator<T>{}.allocate(n);
        void* block = map_pages(n * sizeof(T));
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t n) noexcept {
        if (n * sizeof(T) < kMappedBlockBytes) std::allocator<T>{}.deallocate(block, n);
        else unmap_pages(block, n * sizeof(T));
    }

    template <class U>
    bool operator==(const MappedAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace vornask
