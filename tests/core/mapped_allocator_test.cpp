#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/mapped_allocator.h"

namespace vornask {
namespace {

// A container's growth fails as with std::allocator: by the same exceptions,
// not by a crash or a null block written through.
TEST(MappedAllocator, RefusesWhatCannotBeMappedAsTheStandardAllocatorDoes) {
    MappedAllocator<std::int16_t> allocator;
    EXPECT_THROW((void)allocator.allocate(SIZE_MAX / 2 + 1), std::bad_array_new_length);
    EXPECT_THROW((void)allocator.allocate(SIZE_MAX / 2), std::bad_alloc);  // past any address space
    EXPECT_EQ(map_pages(SIZE_MAX), nullptr);

    std::vector<std::int16_t, MappedAllocator<std::int16_t>> samples;
    EXPECT_THROW(samples.reserve(samples.max_size()), std::bad_alloc);
    samples.assign({1, -2, 3});
    EXPECT_EQ(samples, (std::vector<std::int16_t, MappedAllocator<std::int16_t>>{1, -2, 3}));
}

}  // namespace
}  // namespace vornask
