/*
 * Checks the two memory banks through their public calls: the default sizes, that both ends can be
 * written, the movable low bound, the resize hook and the stop on a bad bound. The banks are state
 * of the whole process, so a test that changes them puts them back before it ends.
 */
#include "Platform/OS/OSArena.h"

#include <gtest/gtest.h>

#include <cstring>

// This runner's own allocations never touch the arenas, so a test may resize them.
TEST(OSArena, BanksAreRealMemoryOfTheConsolesSizes)
{
    uint8_t* lo = static_cast<uint8_t*>(OSGetArenaLo());
    uint8_t* hi = static_cast<uint8_t*>(OSGetArenaHi());
    EXPECT_EQ(uint32_t(hi - lo), platform::os::kMEM1ArenaSize);
    EXPECT_EQ(platform::os::kMEM1ArenaSize, 24u * 1024 * 1024);
    uint8_t* lo2 = static_cast<uint8_t*>(OSGetMEM2ArenaLo());
    uint8_t* hi2 = static_cast<uint8_t*>(OSGetMEM2ArenaHi());
    EXPECT_EQ(uint32_t(hi2 - lo2), platform::os::kMEM2ArenaSize);
    EXPECT_EQ(platform::os::kMEM2ArenaSize, 64u * 1024 * 1024);
    lo[0] = 1;
    hi[-1] = 2;
    lo2[0] = 3;
    hi2[-1] = 4;
    EXPECT_EQ(lo[0] + hi[-1] + lo2[0] + hi2[-1], 10);
    OSSetArenaLo(lo + 4096);
    EXPECT_EQ(OSGetArenaLo(), lo + 4096);
    EXPECT_EQ(OSGetArenaHi(), hi);
    OSSetArenaLo(lo);
}

TEST(OSArena, TestHookSetsSmallerBanks)
{
    platform::os::SetArenaSizes(1024 * 1024, 512 * 1024);
    uint8_t* lo = static_cast<uint8_t*>(OSGetArenaLo());
    EXPECT_EQ(static_cast<uint8_t*>(OSGetArenaHi()) - lo, 1024 * 1024);
    EXPECT_EQ(static_cast<uint8_t*>(OSGetMEM2ArenaHi()) - static_cast<uint8_t*>(OSGetMEM2ArenaLo()),
              512 * 1024);
    std::memset(lo, 0xAB, 1024 * 1024);
    // Releases the small banks, so lo is dangling from here on; the next getter reserves anew.
    platform::os::SetArenaSizes(platform::os::kMEM1ArenaSize, platform::os::kMEM2ArenaSize);
    EXPECT_EQ(static_cast<uint8_t*>(OSGetArenaHi()) - static_cast<uint8_t*>(OSGetArenaLo()),
              int(platform::os::kMEM1ArenaSize));
}

TEST(OSArenaDeathTest, LowBoundOutsideTheBankStops)
{
    // hi itself is accepted as a low bound and leaves an empty arena, so the first address refused
    // is hi + 1.
    EXPECT_DEATH(OSSetArenaLo(static_cast<uint8_t*>(OSGetArenaHi()) + 1), "outside the first bank");
}
