/*
 * Checks both id allocators: the cursor-driven one, directly and through its opaque pointer, and
 * the one that works on a caller's words. The tests rely on a fresh allocator giving 0, 1, 2 and
 * so on, then release ids to see where the next search lands. Death tests cover the indexes past
 * the fixed capacity.
 */
#include "Libraries/Base/LoadInPlace/UidAllocContext.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

TEST(UidAllocContextTest, ReserveWrapsAndFindsTheFreedIndex)
{
    lip::UidAllocContext alloc("test", 3);
    EXPECT_EQ(0, alloc.Reserve());
    EXPECT_EQ(1, alloc.Reserve());
    EXPECT_EQ(2, alloc.Reserve());
    alloc.Release(1);
    // The cursor wraps to 0, index 0 is taken, index 1 is free.
    EXPECT_EQ(1, alloc.Reserve());
    EXPECT_TRUE(alloc.IsReserved(1));
    EXPECT_STREQ("test", alloc.GetName());
}

TEST(UidAllocContextTest, CursorMovesOnAfterARelease)
{
    lip::UidAllocContext alloc("test", 4096);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(i, alloc.Reserve());
    }
    alloc.Release(3);
    // Index 3 is free again but the cursor is behind 9: the next index is 10.
    EXPECT_EQ(10, alloc.Reserve());
    EXPECT_FALSE(alloc.IsReserved(3));
}

// Every index held: Reserve answers kNoIndex at once (it once searched for ever), for an allocator of
// any maximum; a released index is found again.
TEST(UidAllocContextTest, EveryIndexHeldGivesNoIndex)
{
    for (unsigned short maximum : {1, 3, 4096})
    {
        lip::UidAllocContext alloc("full", maximum);
        for (unsigned i = 0; i < maximum; ++i)
        {
            ASSERT_EQ(i, alloc.Reserve());
        }
        EXPECT_EQ(lip::UidAllocContext::kNoIndex, alloc.Reserve()) << maximum;
        EXPECT_EQ(lip::UidAllocContext::kNoIndex, alloc.Reserve()) << maximum;
        // The freed index is 0, 1 and 2048 for the three maximums; it is the only free one, so the
        // search must reach it wherever the cursor stands.
        alloc.Release(static_cast<unsigned short>(maximum / 2));
        EXPECT_EQ(maximum / 2, alloc.Reserve()) << maximum;
    }
    lip::UidAllocContext none("none", 0);
    EXPECT_EQ(lip::UidAllocContext::kNoIndex, none.Reserve());
    void* opaque = lip::CreateUniqueIdAllocator(2);
    lip::ReserveId(opaque);
    lip::ReserveId(opaque);
    EXPECT_EQ(lip::UidAllocContext::kNoIndex, lip::ReserveId(opaque));
    lip::DestroyUniqueIdAllocator(opaque);
}

TEST(UidAllocContextDeathTest, OutOfRangeStopsTheProgram)
{
    lip::UidAllocContext alloc("test", 16);
    // Release compares with the capacity of 4096, not with this allocator's maximum of 16.
    EXPECT_DEATH(alloc.Release(4096), "index out of range of bitset::set");
    // A maximum of 5000 does not wrap the cursor at 4096, so the call after 4096 reservations
    // tests index 4096 and stops.
    lip::UidAllocContext wide("wide", 5000);
    for (int i = 0; i < 4096; ++i)
    {
        wide.Reserve();
    }
    EXPECT_DEATH(wide.Reserve(), "index out of range of bitset::test");
}

TEST(UidAllocContextTest, OpaqueAllocator)
{
    void* alloc = lip::CreateUniqueIdAllocator(8);
    EXPECT_STREQ("UniqueIdAllocator", static_cast<lip::UidAllocContext*>(alloc)->GetName());
    EXPECT_EQ(0ul, lip::ReserveId(alloc));
    EXPECT_EQ(1ul, lip::ReserveId(alloc));
    EXPECT_TRUE(lip::ReleaseId(alloc, 0));
    // Releasing 0 does not move the cursor back, so 2 comes next.
    EXPECT_EQ(2ul, lip::ReserveId(alloc));
    lip::DestroyUniqueIdAllocator(alloc);
}

TEST(UidAllocContextTest, WordAllocatorSearchesWholeWordsBelowTheMaximum)
{
    unsigned long long words[2];
    std::memset(words, 0, sizeof(words));
    for (unsigned i = 0; i < 64; ++i)
    {
        ASSERT_EQ(i, lip::ReserveUniqueId(words, 100));
    }
    // Maximum 100 searches only word 0 (64 indexes).
    EXPECT_EQ(65535, lip::ReserveUniqueId(words, 100));
    EXPECT_EQ(~0ull, words[0]);
    lip::ReleaseUniqueId(words, 42);
    // There is no cursor here: 42 is found because it is the only clear bit of word 0.
    EXPECT_EQ(42, lip::ReserveUniqueId(words, 100));
    EXPECT_EQ(64, lip::ReserveUniqueId(words, 128));
    // Index = word * 64 + byte * 8 + bit, the byte in memory order.
    std::memset(words, 0, sizeof(words));
    reinterpret_cast<unsigned char*>(words)[0] = 0xFF;
    reinterpret_cast<unsigned char*>(words)[1] = 0x07;
    // Byte 0 is full and byte 1 has bits 0 to 2 set, so the first free index is 8 + 3 = 11, and
    // taking it turns 0x07 into 0x0F.
    EXPECT_EQ(11, lip::ReserveUniqueId(words, 64));
    EXPECT_EQ(0x0F, reinterpret_cast<unsigned char*>(words)[1]);
}

}  // namespace
