// Sizes of the load units' files, from the disc's text table "lusizes.tbl", keyed by the hash of each
// file's upper-cased path. Read once; a lookup is a hash and a binary search.
//
// Table syntax, per entry: "path" (at most 127 characters), anything, '=', anything but digits, then the
// size in decimal. An entry belongs to its own quotes: when its '=' or its number is missing before the
// next entry's opening quote, the entry is dropped (and reported) and cannot take its neighbour's size.
// Paths of 128 characters or more and sizes that do not fit 32 bits are dropped the same way. When two
// entries share a path (case does not count), the first size stays.
#pragma once

#include <cstdint>

#include "Libraries/Base/Collections/DTVector.h"

class DTLUSizesFile
{
public:
    enum
    {
        kMaxPathLength = 127,
        kMaxDigits = 63,
    };

    struct Entry
    {
        uint32_t hash;
        uint32_t size;
    };

    DTLUSizesFile();
    ~DTLUSizesFile();

    // The table; the first call reads "lusizes.tbl" from the working folder. An absent or empty file
    // leaves the table empty.
    static DTLUSizesFile& GetInstance();

    // Recorded size of the path (compared without regard to ASCII case), 0 when absent.
    unsigned long GetSize(const char* path) const;

    // Reads and parses a table file into this (empty) table; false when it could not be read.
    bool Load(const char* path);
    // Parses the muFileSize bytes at text (no terminator needed).
    void Parse(char* text);

    bool IsLoaded() const { return mbLoaded; }
    unsigned long GetEntryCount() const { return mEntries.GetSize(); }
    unsigned long GetRejectedCount() const { return muRejected; }

private:
    void Insert(uint32_t hash, uint32_t size);

    DTVector<Entry> mEntries;  // sorted by hash
    uint32_t muFileSize;
    bool mbLoaded;
    uint32_t muRejected;  // malformed entries dropped
};
