/*
 * Reads a hand-packed block through DTMemoryCursor and checks the values, the positions and the
 * stop at the block's end.
 */
#include "Libraries/Base/Stream/DTMemoryCursor.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(DTMemoryCursor, ReadsUnalignedValuesInSequence)
{
    // A byte, a 16-bit value, a float and a 32-bit value packed without padding.
    unsigned char block[16] = {};
    const uint8_t b = 0xA5;
    const int16_t s = -1234;
    // 5/32 is exact in binary, so the comparison can be exact.
    const float f = 0.15625f;
    const uint32_t u = 0xDEADBEEFu;
    std::memcpy(block + 0, &b, 1);
    std::memcpy(block + 1, &s, 2);
    std::memcpy(block + 3, &f, 4);
    std::memcpy(block + 7, &u, 4);

    // 1 + 2 + 4 + 4 bytes; the rest of the array lies outside the cursor's block.
    DTMemoryCursor cursor(block, 11);
    EXPECT_EQ(cursor.ReadU8(), 0xA5u);
    EXPECT_EQ(cursor.ReadS16(), -1234);
    EXPECT_EQ(cursor.GetPosition(), 3u);
    EXPECT_EQ(cursor.ReadF32(), 0.15625f);
    EXPECT_EQ(cursor.GetCurrent(), block + 7);
    EXPECT_EQ(cursor.ReadU32(), 0xDEADBEEFu);
    EXPECT_EQ(cursor.GetRemaining(), 0u);

    cursor.SetPosition(1);
    cursor.Skip(2);
    unsigned char raw[4];
    cursor.ReadBytes(raw, 4);
    EXPECT_EQ(std::memcmp(raw, &f, 4), 0);
}

TEST(DTMemoryCursorDeathTest, ReadingPastTheBlockStops)
{
    const unsigned char block[6] = {1, 2, 3, 4, 5, 6};
    DTMemoryCursor cursor(block, 6);
    cursor.ReadU32();
    // A death test runs its statement in a child process, so this cursor stays at offset 4 with
    // two bytes left.
    EXPECT_DEATH(cursor.ReadU32(), "overruns the block");
    EXPECT_DEATH(cursor.Skip(3), "overruns the block");
    EXPECT_DEATH(cursor.SetPosition(7), "beyond the block");
    // Bytes 5 and 6 give 0x0605 on a little-endian host.
    EXPECT_EQ(cursor.ReadU16(), 0x0605u);  // the last two bytes are still readable
}
