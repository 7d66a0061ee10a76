// The stable four-pass radix sort by a 32-bit float key that the world's depth-sorted lists share (batched
// game objects, environment clones). Its scratch array comes from the work memory and goes back to it.
#pragma once

#include <cstdint>
#include <cstring>

#include "Libraries/Base/Memory/WorkMemory.h"

namespace world
{
// A float's bits as an unsigned key in the float's order (negative values below positive ones).
inline uint32_t DepthKey(float depth)
{
    uint32_t bits;
    std::memcpy(&bits, &depth, sizeof(bits));
    return (bits & 0x80000000u) != 0 ? ~bits : bits ^ 0x80000000u;
}

// Sorts entries[0, n) ascending by DepthKey(depth(entry)), equal keys keeping their order. False (nothing
// moved) when the work memory has no room for the scratch array.
template <class T, class DepthOf>
bool RadixSortByDepth(T** entries, uint32_t n, DepthOf depth)
{
    if (n < 2)
    {
        return true;
    }
    DTAlignedWorkMemory<1>* work = memory::gpWorkMemory;
    const unsigned long bytes = static_cast<unsigned long>(n) * sizeof(T*);
    T** scratch = work != nullptr ? static_cast<T**>(work->Get(bytes)) : nullptr;
    if (scratch == nullptr)
    {
        return false;
    }
    // One sweep counts all four digits; each pass then scatters by its digit, lowest first.
    uint32_t counts[4][256] = {};
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint32_t key = DepthKey(depth(entries[i]));
        ++counts[0][key & 0xFF];
        ++counts[1][(key >> 8) & 0xFF];
        ++counts[2][(key >> 16) & 0xFF];
        ++counts[3][key >> 24];
    }
    T** from = entries;
    T** to = scratch;
    for (uint32_t pass = 0; pass < 4; ++pass)
    {
        uint32_t offsets[256];
        uint32_t sum = 0;
        for (uint32_t d = 0; d < 256; ++d)
        {
            offsets[d] = sum;
            sum += counts[pass][d];
        }
        const uint32_t shift = pass * 8;
        for (uint32_t i = 0; i < n; ++i)
        {
            T* e = from[i];
            to[offsets[(DepthKey(depth(e)) >> shift) & 0xFF]++] = e;
        }
        T** t = from;
        from = to;
        to = t;
    }
    // An even number of passes: the result is back in entries.
    work->Release(bytes);
    return true;
}
}  // namespace world
