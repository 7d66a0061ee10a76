/*
 * Fills the sine and arc-cosine tables once, in the constructor of a single static object, and
 * publishes them through gpSin, gpAcos1, gpAcos2 and DTTable::mTable. The published pointers are
 * constant addresses into static arrays, so they are valid even before the filler runs; the
 * contents are not.
 */
#include "Libraries/Base/Math/DTTable.h"

#include <cmath>

namespace
{
const double kTwoPi = 6.283185307179586476925286766559;

float saSin128[DT_TABLE_SIN128_SIZE];
float saSin2048[DT_TABLE_SIN2048_SIZE];
DTTablePair saSinPairs[DT_TABLE_SIN_PAIRS];
DTTablePair saAcos1[DT_TABLE_ACOS1_PAIRS];
DTTablePair saAcos2[DT_TABLE_ACOS2_PAIRS];

// Needs the values of the whole table in place first, because each slope reads the next entry. The
// last entry has no successor and gets 0.
void FillSlopes(DTTablePair* table, int count)
{
    for (int i = 0; i + 1 < count; ++i)
        table[i].mfSlope = table[i + 1].mfValue - table[i].mfValue;
    table[count - 1].mfSlope = 0.0f;
}

struct TableFiller
{
    TableFiller()
    {
        // Computed in double and narrowed once, so each entry carries a single float rounding.
        for (int k = 0; k < DT_TABLE_SIN128_SIZE; ++k)
            saSin128[k] = static_cast<float>(std::sin(kTwoPi * k / 128.0));
        for (int k = 0; k < DT_TABLE_SIN2048_SIZE; ++k)
            saSin2048[k] = static_cast<float>(std::sin(kTwoPi * k / 2048.0));
        for (int i = 0; i < DT_TABLE_SIN_PAIRS; ++i)
            saSinPairs[i].mfValue = static_cast<float>(std::sin(kTwoPi * i / 511.2));
        for (int i = 0; i < DT_TABLE_ACOS1_PAIRS; ++i)
            saAcos1[i].mfValue = static_cast<float>(std::acos(0.97 * i / 511.0));
        for (int i = 0; i < DT_TABLE_ACOS2_PAIRS - 1; ++i)
            saAcos2[i].mfValue = static_cast<float>(std::acos(0.97 + 0.03 * i / 768.0));
        // The formula would give about 0.0088 for this entry; it is set to acos(1) = 0 so that the
        // table ends exactly there.
        saAcos2[DT_TABLE_ACOS2_PAIRS - 1].mfValue = 0.0f;
        FillSlopes(saSinPairs, DT_TABLE_SIN_PAIRS);
        FillSlopes(saAcos1, DT_TABLE_ACOS1_PAIRS);
        FillSlopes(saAcos2, DT_TABLE_ACOS2_PAIRS);
    }
};

// Built ahead of every static object of default priority, so their constructors may read the tables.
TableFiller sFiller __attribute__((init_priority(101)));
}  // namespace

const DTTablePair* const gpSin = saSinPairs;
const DTTablePair* const gpAcos1 = saAcos1;
const DTTablePair* const gpAcos2 = saAcos2;

const float* const DTTable::mTable[8] = {
    saSin128,
    saSin128 + 32,
    saSin2048,
    saSin2048 + 512,
    &saSinPairs[0].mfValue,
    &saSinPairs[128].mfValue,
    &saAcos1[0].mfValue,
    &saAcos2[0].mfValue,
};
