/*
 * Compares the float tables behind DTTable::mTable with sine, cosine and arc cosine computed in
 * double. A static reader samples one entry during program start, and the first test looks at that
 * sample later to learn whether the tables were filled by then. The plain tables are read as
 * floats; the pair tables are read both as value and slope records and through the slots that view
 * the same memory as floats.
 */
#include "Libraries/Base/Math/DTTable.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const double kPi = 3.14159265358979323846;

// A static object of another file reads the tables while it is built.
struct EarlyReader
{
    // Entry 512 of 2048 steps is a quarter turn, sin(pi / 2) = 1, so a table still holding zeros
    // at this moment would leave 0 here.
    EarlyReader() : quarter(DTTable::mTable[2][512]) {}
    float quarter;
};
EarlyReader sEarly;
}  // namespace

TEST(DTTable, StaticObjectsSeeFilledTables)
{
    EXPECT_EQ(sEarly.quarter, 1.0f);
}

TEST(DTTable, PlainSineTablesAndTheirCosineViews)
{
    const float* sin128 = DTTable::mTable[0];
    const float* cos128 = DTTable::mTable[1];
    // 160 entries are one turn of 128 plus a quarter of 32, enough for a cosine read 32 entries
    // ahead up to index 127 + 32 = 159.
    for (int k = 0; k < 160; ++k)
        ASSERT_NEAR(sin128[k], std::sin(2.0 * kPi * k / 128.0), 1e-7) << k;
    for (int k = 0; k < 128; ++k)
        ASSERT_NEAR(cos128[k], std::cos(2.0 * kPi * k / 128.0), 1e-7) << k;
    // The extra quarter repeats the start of the turn.
    for (int k = 0; k < 32; ++k)
        EXPECT_NEAR(sin128[128 + k], sin128[k], 1e-7);

    const float* sin2048 = DTTable::mTable[2];
    const float* cos2048 = DTTable::mTable[3];
    for (int k = 0; k < 2560; ++k)
        ASSERT_NEAR(sin2048[k], std::sin(2.0 * kPi * k / 2048.0), 1e-7) << k;
    for (int k = 0; k < 2048; ++k)
        ASSERT_NEAR(cos2048[k], std::cos(2.0 * kPi * k / 2048.0), 1e-7) << k;
    // The cosine has no storage of its own: it is the sine read a quarter turn ahead, and its
    // index 2047 lands on sine entry 2559, the last one.
    EXPECT_EQ(cos2048, sin2048 + 512);
}

TEST(DTTable, PairTables)
{
    struct Table
    {
        int slot;
        const DTTablePair* pairs;
        int count;
        double (*value)(int);
    };
    // The arc cosine is split at 0.97, and the short range up to 1, where the curve is steepest,
    // gets 768 entries. Entry 767 is expected to be acos(1) = 0, because the formula alone would
    // stop at 0.97 + 0.03 * 767 / 768, just below 1.
    const Table tables[] = {
        {4, gpSin, 640, [](int i) { return std::sin(2.0 * kPi * i / 511.2); }},
        {6, gpAcos1, 512, [](int i) { return std::acos(0.97 * i / 511.0); }},
        {7, gpAcos2, 768, [](int i) { return i == 767 ? 0.0 : std::acos(0.97 + 0.03 * i / 768.0); }},
    };
    for (const Table& t : tables)
    {
        EXPECT_EQ(DTTable::mTable[t.slot], &t.pairs[0].mfValue);
        for (int i = 0; i < t.count; ++i)
        {
            ASSERT_NEAR(t.pairs[i].mfValue, t.value(i), 2e-7) << t.slot << ":" << i;
            // The slope is the step to the next entry, so value + slope * fraction interpolates
            // between them; the last entry has no successor and must hold 0.
            const double slope = i + 1 < t.count ? t.value(i + 1) - t.value(i) : 0.0;
            ASSERT_NEAR(t.pairs[i].mfSlope, slope, 4e-7) << t.slot << ":" << i;
            // Read through the float view: value, then slope.
            ASSERT_EQ(DTTable::mTable[t.slot][2 * i], t.pairs[i].mfValue);
            ASSERT_EQ(DTTable::mTable[t.slot][2 * i + 1], t.pairs[i].mfSlope);
        }
    }
    EXPECT_EQ(gpAcos1[0].mfValue, static_cast<float>(kPi / 2));
    EXPECT_EQ(gpAcos2[767].mfValue, 0.0f);
    EXPECT_EQ(gpAcos2[767].mfSlope, 0.0f);
    // Slot 5 is the cosine view of gpSin, 128 pairs on.
    EXPECT_EQ(DTTable::mTable[5], &gpSin[128].mfValue);
    // A quarter of 511.2 steps is 127.8, so 128 pairs overshoot it slightly; the expected value is
    // the sine at that exact angle, not 1.
    EXPECT_NEAR(DTTable::mTable[5][0], std::cos(2.0 * kPi * 0.0 / 511.2 + 2.0 * kPi * 128 / 511.2 - kPi / 2),
                1e-6);
}
