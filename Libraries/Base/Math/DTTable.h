// DTTable: the base library's constant trigonometric lookup tables.
//
// DTTable::mTable holds eight table pointers:
//   0  sine, 128 steps a turn: 160 floats (entry k = sin(2*pi*k/128); a quarter turn repeated at the end)
//   1  its cosine view (slot 0 read 32 entries on), for indices 0..127
//   2  sine, 2048 steps a turn: 2560 floats (entry k = sin(2*pi*k/2048))
//   3  its cosine view (slot 2 read 512 entries on), for indices 0..2047
//   4  gpSin: 640 {value, slope} pairs, value sin(2*pi*i/511.2), for indices 0..511
//   5  its cosine view (gpSin read 128 pairs on), for indices 0..511
//   6  gpAcos1: 512 pairs, value acos(0.97*i/511)
//   7  gpAcos2: 768 pairs, value acos(0.97 + 0.03*i/768), the last entry 0
// A pair's slope is the next entry's value minus its own (0 in the last entry). The pair tables are
// read as float pointers through mTable: value at [2*i], slope at [2*i + 1].
//
// Each sine table runs a quarter turn past its last index, so that its cosine view can be read at
// every index below the step count.
//
// The tables are filled before any other static object of the program is built.
#pragma once

struct DTTablePair
{
    float mfValue;
    float mfSlope;
};
static_assert(sizeof(DTTablePair) == 8, "a table pair is value then slope");

#define DT_TABLE_SIN128_SIZE 160
#define DT_TABLE_SIN2048_SIZE 2560
#define DT_TABLE_SIN_PAIRS 640
#define DT_TABLE_ACOS1_PAIRS 512
#define DT_TABLE_ACOS2_PAIRS 768

class DTTable
{
public:
    static const float* const mTable[8];
};

extern const DTTablePair* const gpSin;
extern const DTTablePair* const gpAcos1;
extern const DTTablePair* const gpAcos2;
