// Hot paths of the small-block manager, inline so that the allocator's front end can take them in.
#pragma once

#include "Libraries/Base/Memory/MicroMemoryManager.h"

namespace memory
{
namespace micro_detail
{
// x / units for x below 2^16 and units below 64, by multiplying with ceil(2^32 / units).
// Constant-initialised: the allocator may run before any dynamic initialiser.
struct UnitReciprocals
{
    uint32_t value[64] = {};
    constexpr UnitReciprocals()
    {
        for (uint32_t u = 1; u < 64; ++u)
        {
            value[u] = uint32_t(((uint64_t(1) << 32) + u - 1) / u);
        }
    }
};
constexpr UnitReciprocals kReciprocals;
inline uint32_t DivideByUnits(uint32_t x, uint32_t units)
{
    return units == 1 ? x : uint32_t((uint64_t(x) * kReciprocals.value[units]) >> 32);
}
}  // namespace micro_detail

inline void* MicroMemoryManager::TakeBlock(MemoryPage* page)
{
    const uint32_t bytes = uint32_t(page->muiUnits) * 32;
    uint8_t* p = page->mpStart + uint32_t(page->muiFirstFree) * bytes;
    page->muiFirstFree = *reinterpret_cast<uint16_t*>(p);
    ++page->muiInUse;
    ++muiStatBlocksAllocated;
    muiStatBytesAllocated += bytes;
    return p;
}

inline void* MicroMemoryManager::AllocateIfServed(unsigned long size)
{
    const uint32_t k = uint32_t((size + 31) / 32);
    if (mbBusy || k >= kClassCount)
    {
        return nullptr;
    }
    const uint32_t c = k + maClassOffsets[k];
    if (c >= kClassCount || (mui64ManagedClasses & (uint64_t(1) << c)) == 0)
    {
        return nullptr;
    }
    return AllocateInClass(c);
}

inline void* MicroMemoryManager::AllocateInClass(uint32_t c)
{
    ++muiStatAllocCalls;
    MemoryPage* page = mpClassPages[c];
    if (page != nullptr && page->muiFirstFree != kNone)
    {
        return TakeBlock(page);  // the page that served the class last: the common case
    }
    MemoryPage* prev = page;
    for (page = page != nullptr ? page->mpNext : nullptr; page != nullptr; prev = page, page = page->mpNext)
    {
        if (page->muiFirstFree != kNone)
        {
            prev->mpNext = page->mpNext;
            page->mpNext = mpClassPages[c];
            mpClassPages[c] = page;
            return TakeBlock(page);
        }
    }
    page = AllocPage(c * 32);
    return page != nullptr ? TakeBlock(page) : nullptr;
}

inline uint16_t MicroMemoryManager::FindBlock(const void* p) const
{
    const uint8_t* q = static_cast<const uint8_t*>(p);
    uint16_t& cached = const_cast<uint16_t&>(
        maLookupCache[(reinterpret_cast<uintptr_t>(q) >> muiPageShift) & (kLookupCacheSize - 1)]);
    if (cached < muiDescriptorCapacity && q >= mpBlocks[cached].mpStart && q < mpBlocks[cached].mpEnd)
    {
        return cached;
    }
    uint16_t n = muiTreeRoot;
    while (n != kNone)
    {
        const MemoryPageBlock& b = mpBlocks[n];
        if (q < b.mpStart)
        {
            n = b.muiLeft;
        }
        else if (q >= b.mpEnd)
        {
            n = b.muiRight;
        }
        else
        {
            cached = n;
            return n;
        }
    }
    return kNone;
}

inline bool MicroMemoryManager::FreeIfOwned(void* p)
{
    if (mbFreeing)
    {
        return false;
    }
    const uint16_t b = FindBlock(p);
    if (b == kNone)
    {
        return false;
    }
    FreeInBlock(b, p);
    return true;
}

inline void MicroMemoryManager::FreeInBlock(uint16_t b, void* p)
{
    const MemoryPageBlock& block = mpBlocks[b];
    uint8_t* q = static_cast<uint8_t*>(p);
    MemoryPage* page = &block.mpPages[uint32_t(q - block.mpStart) >> muiPageShift];
    if (page->muiUnits == 0)
    {
        return;
    }
    const uint32_t index = micro_detail::DivideByUnits(uint32_t(q - page->mpStart) / 32, page->muiUnits);
    const uint32_t bytes = uint32_t(page->muiUnits) * 32;
    *reinterpret_cast<uint16_t*>(page->mpStart + index * bytes) = page->muiFirstFree;
    page->muiFirstFree = uint16_t(index);
    ++muiStatFreeCalls;
    --muiStatBlocksAllocated;
    muiStatBytesAllocated -= bytes;
    if (--page->muiInUse == 0)
    {
        FreePage(page);
    }
}
}  // namespace memory
