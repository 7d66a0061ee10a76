/*
 * Checks the expanded heap through its public calls on real memory: taking everything, aligned
 * blocks from both ends, refusals and a foreign pointer. Each test builds its own heap in a Range,
 * which frees the memory when the test ends, so no state passes between tests.
 */
#include "Platform/MEM/MEM.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{
// The size must be a multiple of 64, as std::aligned_alloc expects of its alignment.
struct Range
{
    explicit Range(uint32_t n) : size(n), bytes(static_cast<uint8_t*>(std::aligned_alloc(64, n))) {}
    ~Range() { std::free(bytes); }
    uint32_t size;
    uint8_t* bytes;
};
}  // namespace

TEST(MEMExpHeap, TakesTheLargestBlockAndGivesItBack)
{
    Range r(64 * 1024);
    MEMHeapHandle h = MEMCreateExpHeapEx(r.bytes, r.size, 0);
    ASSERT_NE(h, nullptr);
    const uint32_t largest = MEMGetAllocatableSizeForExpHeapEx(h, 8);
    // The head and one region header take 32 bytes, so 65536 leaves 65504.
    EXPECT_GT(largest, r.size - 64);
    EXPECT_LT(largest, r.size);
    uint8_t* all = static_cast<uint8_t*>(MEMAllocFromExpHeapEx(h, largest, 8));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(uintptr_t(all) % 8, 0u);
    EXPECT_GE(all, r.bytes);
    EXPECT_LE(all + largest, r.bytes + r.size);
    std::memset(all, 0xEE, largest);  // the whole block is usable
    EXPECT_EQ(MEMGetAllocatableSizeForExpHeapEx(h, 8), 0u);
    EXPECT_EQ(MEMAllocFromExpHeapEx(h, 4, 4), nullptr);
    MEMFreeToExpHeap(h, all);
    EXPECT_EQ(MEMGetAllocatableSizeForExpHeapEx(h, 8), largest);
    EXPECT_EQ(MEMDestroyExpHeap(h), r.bytes);
}

TEST(MEMExpHeap, AlignmentBothEndsAndCoalescing)
{
    Range r(16 * 1024);
    MEMHeapHandle h = MEMCreateExpHeapEx(r.bytes, r.size, 0);
    const uint32_t empty = MEMGetTotalFreeSizeForExpHeap(h);
    uint8_t* a = static_cast<uint8_t*>(MEMAllocFromExpHeapEx(h, 100, 32));
    // The first block ends at offset 132, so the gap up to this one's header becomes a free region
    // of its own, which the frees below must merge again.
    uint8_t* b = static_cast<uint8_t*>(MEMAllocFromExpHeapEx(h, 100, 256));
    uint8_t* c = static_cast<uint8_t*>(MEMAllocFromExpHeapEx(h, 100, -64));  // from the high end
    EXPECT_EQ(uintptr_t(a) % 32, 0u);
    EXPECT_EQ(uintptr_t(b) % 256, 0u);
    EXPECT_EQ(uintptr_t(c) % 64, 0u);
    EXPECT_LT(a, b);
    EXPECT_GT(c, b);
    EXPECT_LE(c + 100, r.bytes + r.size);
    // Rounding the address down to a multiple of 64 costs less than 64 bytes at the end.
    EXPECT_GE(c + 100 + 64, r.bytes + r.size);
    std::memset(a, 1, 100);
    std::memset(b, 2, 100);
    std::memset(c, 3, 100);
    EXPECT_EQ(a[99], 1);
    EXPECT_EQ(b[0], 2);
    // Freed in any order, the regions merge back into one.
    MEMFreeToExpHeap(h, b);
    MEMFreeToExpHeap(h, c);
    MEMFreeToExpHeap(h, a);
    EXPECT_EQ(MEMGetTotalFreeSizeForExpHeap(h), empty);
    EXPECT_EQ(MEMGetAllocatableSizeForExpHeapEx(h, 4), empty);
}

TEST(MEMExpHeap, RefusesWhatDoesNotFit)
{
    Range r(1024);
    // A heap needs at least 48 bytes.
    EXPECT_EQ(MEMCreateExpHeapEx(r.bytes, 16, 0), nullptr);
    EXPECT_EQ(MEMCreateExpHeapEx(nullptr, 1024, 0), nullptr);
    MEMHeapHandle h = MEMCreateExpHeapEx(r.bytes, r.size, 0);
    EXPECT_EQ(MEMAllocFromExpHeapEx(h, 2000, 4), nullptr);
    // A request for nothing is raised to four bytes and still gets an address.
    EXPECT_NE(MEMAllocFromExpHeapEx(h, 0, 4), nullptr);
}

TEST(MEMExpHeapDeathTest, ForeignBlockStops)
{
    Range r(1024);
    MEMHeapHandle h = MEMCreateExpHeapEx(r.bytes, r.size, 0);
    // A stack variable lies outside the heap's range, so the address test refuses it before a
    // header is read.
    int other = 0;
    EXPECT_DEATH(MEMFreeToExpHeap(h, &other), "not a block of heap");
}
