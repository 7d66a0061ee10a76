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

inline void* MicroMemoryManager::TakeBlock(MemoryPage* page)
{
    const uint32_t bytes = uint32_t(page->muiUnits) * 32;
    uint8_t* p = page->mpStart + uint32_t(page->muiFirstFree) * bytes;
    page->muiFirstFree = LoadFreeLink<uint16_t>(p);
    UnpoisonOwned(p, bytes);
    ++page->muiInUse;
    ++muiStatBlocksAllocated;
    muiStatBytesAllocated += bytes;
    muiStatFreeBytesInPages -= bytes;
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

__attribute__((always_inline)) inline void* MicroMemoryManager::AllocateFast(uint32_t c)
{
    MemoryPage* page = mpClassPages[c];
    if (page == nullptr || page->muiFirstFree == kNone || mbBusy)
    {
        return nullptr;
    }
    ++muiStatAllocCalls;
    return TakeBlock(page);
}

__attribute__((always_inline)) inline MicroMemoryManager::FastFree MicroMemoryManager::FreeFast(void* p)
{
    const uint8_t* q = static_cast<const uint8_t*>(p);
    const FrameSlot& slot = maFrames[(reinterpret_cast<uintptr_t>(q) >> muiFrameShift) & (kFrameSlots - 1)];
    if (slot.muiBlocks == 0 || mbFreeing)
    {
        return kNotMine;  // while a page block's memory goes back, nothing is the manager's
    }
    static_assert(kFrameWays == 3, "ways checked one by one");
    const MemoryPageBlock* blocks = mpBlocks;
    uint16_t b = slot.maWays[0];
    if (b == kNone || q < blocks[b].mpStart || q >= blocks[b].mpEnd)
    {
        b = slot.maWays[1];
        if (b == kNone || q < blocks[b].mpStart || q >= blocks[b].mpEnd)
        {
            b = slot.maWays[2];
            if (b == kNone || q < blocks[b].mpStart || q >= blocks[b].mpEnd)
            {
                return kUndecided;
            }
        }
    }
    const MemoryPageBlock& block = blocks[b];
    MemoryPage* page = &block.mpPages[uint32_t(q - block.mpStart) >> muiPageShift];
    if (page->muiInUse <= 1)
    {
        return kUndecided;  // the page falls empty, or it is not in use (no block in use)
    }
    const uint32_t units = page->muiUnits;
    const uint32_t index = micro_detail::DivideByUnits(uint32_t(q - page->mpStart) / 32, units);
    uint8_t* const freed = page->mpStart + index * units * 32;
    *reinterpret_cast<uint16_t*>(freed) = page->muiFirstFree;
    PoisonUnowned(freed, units * 32);
    page->muiFirstFree = uint16_t(index);
    --page->muiInUse;
    ++muiStatFreeCalls;
    --muiStatBlocksAllocated;
    muiStatBytesAllocated -= units * 32;
    muiStatFreeBytesInPages += units * 32;
    return kFreed;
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
    const FrameSlot& slot = maFrames[(reinterpret_cast<uintptr_t>(q) >> muiFrameShift) & (kFrameSlots - 1)];
    if (slot.muiBlocks == 0)
    {
        return kNone;
    }
    static_assert(kFrameWays == 3, "ways checked one by one");
    const MemoryPageBlock* blocks = mpBlocks;
    uint16_t b = slot.maWays[0];
    if (b != kNone && q >= blocks[b].mpStart && q < blocks[b].mpEnd)
    {
        return b;
    }
    b = slot.maWays[1];
    if (b != kNone && q >= blocks[b].mpStart && q < blocks[b].mpEnd)
    {
        return b;
    }
    b = slot.maWays[2];
    if (b != kNone && q >= blocks[b].mpStart && q < blocks[b].mpEnd)
    {
        return b;
    }
    return FindBlockInTree(p);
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
    --muiStatBlocksAllocated;
    muiStatBytesAllocated -= bytes;
    muiStatFreeBytesInPages += bytes;
    if (--page->muiInUse == 0)
    {
        FreePage(page);
    }
}
}  // namespace memory
