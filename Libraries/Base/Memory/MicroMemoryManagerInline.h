// Hot paths of the small-block manager, inline so that the allocator's front end can take them in.
#pragma once

#include "Libraries/Base/Memory/MMPoison.h"
#include "Libraries/Base/Memory/MicroMemoryManager.h"

namespace memory
{
namespace micro_detail
{
// x / units for x below 1024 (offsets in 32-byte units inside a page of at most 32 KB) and units below
// 64, by multiplying with ceil(2^16 / units): the error stays below 1/64, too little to pass the next
// integer. Constant-initialised: the allocator may run before any dynamic initialiser.
struct UnitReciprocals
{
    uint32_t value[64] = {};
    constexpr UnitReciprocals()
    {
        for (uint32_t u = 1; u < 64; ++u)
        {
            value[u] = ((uint32_t(1) << 16) + u - 1) / u;
        }
    }
};
constexpr UnitReciprocals kReciprocals;
inline uint32_t DivideByUnits(uint32_t x, uint32_t units)
{
    return (x * kReciprocals.value[units]) >> 16;
}
}  // namespace micro_detail

inline void* MicroMemoryManager::TakeBlock(MemoryPage* page, uint32_t firstFree)
{
    const uint32_t bytes = uint32_t(page->muiUnits) * 32;
    uint8_t* p = page->mpStart + firstFree * bytes;
    page->muiFirstFree = LoadFreeLink<uint16_t>(p);
    UnpoisonOwned(p, bytes);
    ++page->muiInUse;
    return p;
}

inline void* MicroMemoryManager::AllocateIfServed(unsigned long size)
{
    const uint32_t c = maServedClass[(size + 31) / 32];
    if (c == 0 || mbBusy)
    {
        return nullptr;
    }
    return AllocateInClass(c);
}

__attribute__((always_inline)) inline void* MicroMemoryManager::AllocateFast(MemoryPage* page)
{
    // Read once: the counter's store below could alias the page for all the compiler knows.
    const uint32_t firstFree = page->muiFirstFree;
    if (firstFree == kNone)
    {
        return nullptr;
    }
    ++muiStatAllocCalls;
    return TakeBlock(page, firstFree);
}

__attribute__((always_inline)) inline MemoryPage* MicroMemoryManager::PageFromFrames(const void* p,
                                                                                      bool& undecided) const
{
    const uintptr_t offset = reinterpret_cast<uintptr_t>(p) - muiFrameBase;
    const uint32_t f = uint32_t(offset >> muiPageShift);
    if (__builtin_expect(f >= muiFrameCount, 0))
    {
        undecided = muiForeignBlocks != 0;
        return nullptr;
    }
    const PageFrame& frame = mpFrames[f];
    const uint32_t within = uint32_t(offset) & muiFrameMask;
    if (within < frame.muiLowEnd)
    {
        return frame.mpLow;
    }
    if (within >= frame.muiHighStart)
    {
        return frame.mpHigh;
    }
    undecided = frame.muiCrowded != 0;
    return nullptr;
}

__attribute__((always_inline)) inline MicroMemoryManager::FastFree MicroMemoryManager::FreeFast(
    void* p, uint32_t rangesVersion)
{
    // The frame table's answer, as PageFromFrames gives it, with a branch less on the common paths: a
    // place of the frame that holds p has its page.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(p) - muiFrameBase;
    const uint32_t f = uint32_t(offset >> muiPageShift);
    if (__builtin_expect(f >= muiFrameCount, 0))
    {
        return muiForeignBlocks != 0 ? kUndecided : kNotMine;
    }
    const PageFrame& frame = mpFrames[f];
    const uint32_t within = uint32_t(offset) & muiFrameMask;
    MemoryPage* page;
    if (within < frame.muiLowEnd)
    {
        page = frame.mpLow;
    }
    else if (within >= frame.muiHighStart)
    {
        page = frame.mpHigh;
    }
    else
    {
        return frame.muiCrowded != 0 ? kUndecided : kNotMine;
    }
    // The page falls empty, or it is not in use (no block in use); or a block may lie where frees are
    // ignored.
    if (__builtin_expect(page->muiInUse <= 1 || muiRangesClear != rangesVersion, 0))
    {
        return kUndecided;
    }
    uint8_t* const start = page->mpStart;
    const uint32_t units = page->muiUnits;
    uint8_t* const freed = static_cast<uint8_t*>(p);
    const uint32_t index = micro_detail::DivideByUnits(uint32_t(freed - start) / 32, units);
    // The link goes to p itself, so that the store waits for no division; a pointer inside a block is
    // left to the full path, which rounds it down to the block's start.
    if (__builtin_expect(start + index * units * 32 != freed, 0))
    {
        return kUndecided;
    }
    *reinterpret_cast<uint16_t*>(freed) = page->muiFirstFree;
    PoisonUnowned(freed, units * 32);
    page->muiFirstFree = uint16_t(index);
    --page->muiInUse;
    ++muiStatFreeCalls;
    return kFreed;
}

inline void* MicroMemoryManager::AllocateInClass(uint32_t c)
{
    ++muiStatAllocCalls;
    MemoryPage* page = mpClassPages[c];
    if (page != nullptr && page->muiFirstFree != kNone)
    {
        return TakeBlock(page, page->muiFirstFree);  // the page that served the class last: the common case
    }
    MemoryPage* prev = page;
    for (page = page != nullptr ? page->mpNext : nullptr; page != nullptr; prev = page, page = page->mpNext)
    {
        if (page->muiFirstFree != kNone)
        {
            prev->mpNext = page->mpNext;
            page->mpNext = mpClassPages[c];
            SetClassFront(c, page);
            return TakeBlock(page, page->muiFirstFree);
        }
    }
    page = AllocPage(c * 32);
    return page != nullptr ? TakeBlock(page, page->muiFirstFree) : nullptr;
}

inline uint16_t MicroMemoryManager::FindBlock(const void* p) const
{
    bool undecided = false;
    const MemoryPage* page = PageFromFrames(p, undecided);
    if (page != nullptr)
    {
        return page->muiBlock;
    }
    return undecided ? FindBlockInTree(p) : kNone;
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
    uint8_t* const freed = page->mpStart + index * bytes;
    *reinterpret_cast<uint16_t*>(freed) = page->muiFirstFree;
    PoisonUnowned(freed, bytes);
    page->muiFirstFree = uint16_t(index);
    ++muiStatFreeCalls;
    if (--page->muiInUse == 0)
    {
        FreePage(page);
    }
}
}  // namespace memory
