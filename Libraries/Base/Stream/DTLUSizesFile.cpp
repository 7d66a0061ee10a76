/*
 * Turns the text of a sizes table into hash and size pairs sorted by hash, and answers lookups by
 * binary search. Load records the byte count, then Parse has ReadEntries append the pairs in text
 * order before it sorts them and removes repeats. A lookup relies on that order, so it must not
 * run between the appending and the sorting. Reading and lookup fold case and hash in the same way
 * and have to change together. Only hashes are kept, so two paths with the same hash share one
 * entry.
 */
#include "Libraries/Base/Stream/DTLUSizesFile.h"

#include <algorithm>
#include <cstring>

#include "Libraries/Base/Collections/HashServer.h"
#include "Libraries/Base/Debug/DTPrintf.h"

namespace
{
inline char Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Index of the first entry whose hash is not below hash (the entries are sorted by hash).
uint32_t LowerBound(const DTVector<DTLUSizesFile::Entry>& entries, uint32_t hash)
{
    return static_cast<uint32_t>(std::lower_bound(entries.begin(), entries.end(), hash,
                                                  [](const DTLUSizesFile::Entry& e, uint32_t h)
                                                  { return e.hash < h; }) -
                                 entries.begin());
}

// Gives end when c is absent, so callers test for end before they use the result; end itself is
// never read.
const char* Find(const char* from, const char* end, char c)
{
    while (from < end && *from != c)
    {
        ++from;
    }
    return from;
}
}  // namespace

DTLUSizesFile::DTLUSizesFile() : mEntries(64), muFileSize(0), mbLoaded(false), muRejected(0) {}

DTLUSizesFile::~DTLUSizesFile() {}

DTLUSizesFile& DTLUSizesFile::GetInstance()
{
    static DTLUSizesFile sTable;
    return sTable;
}

bool DTLUSizesFile::Load(const char* text, unsigned long size)
{
    // An empty load changes nothing, so entries from an earlier load remain.
    if (text == nullptr || size == 0)
    {
        return false;
    }
    // Parse takes the end of the text from this field, so it must be set first.
    muFileSize = static_cast<uint32_t>(size);
    Parse(text);
    mbLoaded = true;
    return true;
}

void DTLUSizesFile::Append(uint32_t hash, uint32_t size)
{
    // The room doubles: a table of n entries is read with O(log n) moves of the entries, not O(n).
    if (mEntries.GetSize() == mEntries.GetCapacity())
    {
        // The added 64 lets a capacity of zero grow too; from 64 the requests are 192, then 448.
        mEntries.Reserve(mEntries.GetCapacity() * 2 + 64);
    }
    const Entry e = {hash, size};
    mEntries.PushBack(e);
}

void DTLUSizesFile::Parse(const char* text)
{
    ReadEntries(text);
    // Sorted by hash once all are read (O(n log n)); the sort is stable and the entries already held come
    // first, so where a path comes again the size read first stays.
    std::stable_sort(mEntries.begin(), mEntries.end(),
                     [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
    // Equal hashes are now neighbours and the first of each run survives: (5,10), (3,20), (5,30)
    // sorts to (3,20), (5,10), (5,30) and ends as (3,20), (5,10). Resize then cuts off the
    // leftover tail.
    Entry* last = std::unique(mEntries.begin(), mEntries.end(),
                              [](const Entry& a, const Entry& b) { return a.hash == b.hash; });
    mEntries.Resize(static_cast<uint32_t>(last - mEntries.begin()));
}

void DTLUSizesFile::ReadEntries(const char* text)
{
    const char* p = text;
    const char* const end = text + muFileSize;
    for (;;)
    {
        const char* open = Find(p, end, '"');
        if (open == end)
        {
            return;
        }
        const char* path = open + 1;
        const char* close = Find(path, end, '"');
        if (close == end)
        {
            return;
        }
        // The entry ends where the next one opens.
        const char* next = Find(close + 1, end, '"');
        // Both searches stop at next. In "B" = "C.WII"=5 the entry B finds its '=' but no digit
        // before C's quote, so it cannot take the 5.
        const char* equals = Find(close + 1, next, '=');
        const char* digits = equals;
        while (digits < next && !IsDigit(*digits))
        {
            ++digits;
        }
        const char* digitsEnd = digits;
        while (digitsEnd < next && IsDigit(*digitsEnd))
        {
            ++digitsEnd;
        }
        // The next round starts beyond this entry's closing quote and no later than the next
        // opening one, so the loop always advances and skips no entry.
        p = digitsEnd < next ? digitsEnd : next;

        const size_t pathLength = static_cast<size_t>(close - path);
        const size_t digitCount = static_cast<size_t>(digitsEnd - digits);
        uint64_t size = 0;
        // Stopping once the value passes 32 bits keeps it below 42949672960, so the 64-bit sum
        // cannot wrap however many digits follow. Leading zeros are harmless: 0004294967295 still
        // fits.
        for (const char* d = digits; d < digitsEnd && size <= 0xFFFFFFFFull; ++d)
        {
            size = size * 10 + static_cast<uint64_t>(*d - '0');
        }
        const char* problem = nullptr;
        // Tested before the digit count, because a missing '=' also leaves no digits and would be
        // reported as "no size".
        if (equals == next)
        {
            problem = "no '='";
        }
        else if (digitCount == 0)
        {
            problem = "no size";
        }
        else if (pathLength > kMaxPathLength)
        {
            problem = "path too long";
        }
        else if (digitCount > kMaxDigits || size > 0xFFFFFFFFull)
        {
            problem = "size too large";
        }
        if (problem != nullptr)
        {
            ++muRejected;
            // The path ends at a quote rather than a terminator and may hold arbitrary bytes,
            // hence the explicit length and DTPrintable.
            DTPrintf("lusizes.tbl: entry \"%s\" dropped (%s)\n", DTPrintable(path, pathLength).c_str(),
                     problem);
            if (next == end)
            {
                return;
            }
            continue;
        }
        // Longer paths were dropped above, so 127 characters and the terminator fit exactly.
        char upper[kMaxPathLength + 1];
        for (size_t i = 0; i < pathLength; ++i)
        {
            upper[i] = Upper(path[i]);
        }
        upper[pathLength] = 0;
        Append(HashServer::HashSz(upper), static_cast<uint32_t>(size));
    }
}

unsigned long DTLUSizesFile::GetSize(const char* path) const
{
    if (path == nullptr)
    {
        return 0;
    }
    const size_t n = std::strlen(path);
    // Must come before the copy, as it is what bounds the writes to upper.
    if (n > kMaxPathLength)
    {
        return 0;  // no such path can be in the table
    }
    char upper[kMaxPathLength + 1];
    for (size_t i = 0; i <= n; ++i)
    {
        upper[i] = Upper(path[i]);
    }
    const uint32_t hash = HashServer::HashSz(upper);
    const uint32_t lo = LowerBound(mEntries, hash);
    // LowerBound gives the entry count when every hash is smaller, so the index is checked first.
    // A recorded size of 0 looks the same as an absent path.
    return (lo < mEntries.GetSize() && mEntries[lo].hash == hash) ? mEntries[lo].size : 0;
}
