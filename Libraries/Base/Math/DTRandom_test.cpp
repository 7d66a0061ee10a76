/*
 * Pins the output of DTRand to known values, to a 64-bit model of the same recurrence, and to its
 * stated range. The generator keeps one shared state, so each test calls DTSrand first and does
 * not depend on the order in which tests run.
 */
#include "Libraries/Base/Math/DTRandom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(DTRandom, KnownSequencesOfTheLinearCongruentialGenerator)
{
    // The classic generator's published sequence for seed 1.
    DTSrand(1);
    // The first state is 1103515245 + 12345 = 1103515246... divided by 65536 that gives 16838.
    const int seed1[] = {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419, 16212, 4086};
    for (int expected : seed1)
        EXPECT_EQ(DTRand(), expected);

    DTSrand(12345);
    const int seed12345[] = {21468, 9988, 22117, 3498, 16927};
    for (int expected : seed12345)
        EXPECT_EQ(DTRand(), expected);
}

TEST(DTRandom, ReseedingRepeatsTheSequenceAndMatchesA64BitModel)
{
    const unsigned seed = 1000u * 59 + 60u * 59 + 24u * 23;  // the largest start-up seed
    DTSrand(seed);
    std::vector<int> first;
    for (int i = 0; i < 1000; ++i)
        first.push_back(DTRand());
    DTSrand(seed);
    uint64_t state = seed;
    for (int i = 0; i < 1000; ++i)
    {
        // The explicit remainder by 2 to the 32nd does what 32-bit unsigned wrap-around does in
        // DTRand.
        state = (state * 1103515245ull + 12345ull) % 4294967296ull;
        const int model = static_cast<int>((state >> 16) & 0x7FFF);
        const int again = DTRand();
        ASSERT_EQ(again, first[i]) << i;
        ASSERT_EQ(again, model) << i;
    }
}

TEST(DTRandom, StaysInRangeAndCoversIt)
{
    DTSrand(7);
    // Each starts at the opposite end of the range, so the draws can only widen the span.
    int lo = DT_RAND_MAX, hi = 0;
    int lowBits[256] = {};
    for (int i = 0; i < 200000; ++i)
    {
        const int r = DTRand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, DT_RAND_MAX);
        lo = r < lo ? r : lo;
        hi = r > hi ? r : hi;
        ++lowBits[r & 255];
    }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, DT_RAND_MAX);
    // Callers draw angles from the low 8 bits: each value should come up near 200000 / 256 times.
    for (int count : lowBits)
    {
        EXPECT_GT(count, 600);
        EXPECT_LT(count, 960);
    }
    EXPECT_EQ(DT_RAND_MAX, 32767);
}
