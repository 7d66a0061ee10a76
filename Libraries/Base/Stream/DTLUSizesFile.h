// Sizes of the load units' files, from the disc's text table "lusizes.tbl", keyed by the hash of each
// file's upper-cased path. The table parses the bytes of the file; reading the file is the caller's.
// Reading a table of n entries takes O(n log n); a lookup is a hash and a binary search.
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

    // The engine's table, built empty on first use; the start-up loads the disc's "lusizes.tbl" into it.
    static DTLUSizesFile& GetInstance();

    // Recorded size of the path (compared without regard to ASCII case), 0 when absent.
    unsigned long GetSize(const char* path) const;

    // Parses the size bytes of a table file at text (no terminator needed) into this table; false when
    // there were none.
    bool Load(const char* text, unsigned long size);
    // Parses the muFileSize bytes at text.
    void Parse(const char* text);

    bool IsLoaded() const { return mbLoaded; }
    unsigned long GetEntryCount() const { return mEntries.GetSize(); }
    unsigned long GetRejectedCount() const { return muRejected; }

private:
    // Appends the entries of the text in file order (Parse sorts them).
    void ReadEntries(const char* text);
    void Append(uint32_t hash, uint32_t size);

    DTVector<Entry> mEntries;  // sorted by hash
    uint32_t muFileSize;
    bool mbLoaded;
    uint32_t muRejected;  // malformed entries dropped
};
