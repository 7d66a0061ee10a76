/*
 * Hands out and takes back aligned blocks from a range of memory the caller provides, keeping its
 * bookkeeping in that range. Creation puts a head at the low end and one free region over the
 * rest. Allocation walks the address-ordered free list, asks Place where a block's header would
 * go, and cuts the chosen region into at most three parts: a free front, the block and a free
 * back. Freeing links the region in by address and joins it with free neighbours. Calls on a
 * handle check its magic first, and nothing here takes a lock.
 */
#include "Platform/MEM/MEM.h"

#include <cstddef>

#include "Platform/OS/OS.h"

// Every region of the heap, used or free, starts with a Region header. Free regions form a list sorted
// by address, so neighbours coalesce on free. A used block's user area starts right after its header;
// the bytes skipped for alignment before the header belong to the block (pad).
struct Region
{
    uint32_t magic;
    uint32_t size;  // bytes after the header
    uint32_t pad;   // bytes before the header that belong to this region
    Region* next;   // next free region (free regions only)
};
// Holds only where pointers are four bytes wide: three 32-bit fields and one pointer. User
// addresses are found by adding this size to a header, and headers by subtracting it.
static_assert(sizeof(Region) == 16, "region header is 16 bytes");

// Sits at the first four-byte boundary of the range; the first region follows it directly.
struct MEMiHeapHead
{
    uint32_t magic;
    // The caller's own pointer, before rounding, because MEMDestroyExpHeap hands it back.
    uint8_t* start;
    uint8_t* end;
    Region* freeList;
};

namespace
{
constexpr uint32_t kHeapMagic = 0x45585048;  // "EXPH"
constexpr uint32_t kFreeMagic = 0x46524545;  // "FREE"
constexpr uint32_t kUsedMagic = 0x55534544;  // "USED"

// The alignment must be a power of two, since the mask clears the low bits: 148 aligned to 256
// gives 403 with its low eight bits cleared, 256.
uintptr_t AlignUp(uintptr_t v, uint32_t a)
{
    return (v + a - 1) & ~uintptr_t(a - 1);
}
uintptr_t AlignDown(uintptr_t v, uint32_t a)
{
    return v & ~uintptr_t(a - 1);
}
uint8_t* Begin(Region* r)
{
    return reinterpret_cast<uint8_t*>(r);
}
uint8_t* End(Region* r)
{
    return Begin(r) + sizeof(Region) + r->size;
}

// Drops the sign, which only selects the end of the heap, and raises anything below 4 to 4 so that
// headers stay on four-byte boundaries.
uint32_t AbsAlignment(int alignment)
{
    uint32_t a = alignment < 0 ? uint32_t(-alignment) : uint32_t(alignment);
    if (a < 4)
    {
        a = 4;
    }
    if ((a & (a - 1)) != 0)
    {
        OSPanic(__FILE__, __LINE__, "MEM: alignment %d is not a power of two\n", alignment);
    }
    return a;
}

// Where in free region r a block of size bytes aligned to a would have its header; null when it does
// not fit. From the front the header sits as low as possible, from the back as high as possible.
uint8_t* Place(Region* r, uint32_t size, uint32_t a, bool fromBack)
{
    uintptr_t lo = uintptr_t(Begin(r));
    uintptr_t hi = uintptr_t(End(r));
    if (fromBack)
    {
        if (hi - lo < sizeof(Region) + size)
        {
            return nullptr;
        }
        // In a region ending at 4096, 100 bytes aligned to 64 start at 3996 rounded down, 3968,
        // which leaves 28 bytes behind the block.
        uintptr_t user = AlignDown(hi - size, a);
        if (user < lo + sizeof(Region))
        {
            return nullptr;
        }
        return reinterpret_cast<uint8_t*>(user - sizeof(Region));
    }
    uintptr_t user = AlignUp(lo + sizeof(Region), a);
    // The second test catches a sum that wrapped past the top of the address space and so looks
    // small.
    if (user + size > hi || user + size < user)
    {
        return nullptr;
    }
    return reinterpret_cast<uint8_t*>(user - sizeof(Region));
}

void CheckHeap(MEMHeapHandle heap, const char* what)
{
    if (heap == nullptr || heap->magic != kHeapMagic)
    {
        OSPanic(__FILE__, __LINE__, "%s: invalid expanded heap handle %p\n", what, static_cast<void*>(heap));
    }
}
}  // namespace

extern "C"
{
    MEMHeapHandle MEMCreateExpHeapEx(void* start, uint32_t size, uint16_t)
    {
        uintptr_t lo = AlignUp(uintptr_t(start), 4);
        uintptr_t hi = AlignDown(uintptr_t(start) + size, 4);
        // The smallest range is 48 bytes after rounding: the head, one region header and 16 usable
        // bytes.
        if (start == nullptr || hi <= lo || hi - lo < sizeof(MEMiHeapHead) + 2 * sizeof(Region))
        {
            return nullptr;
        }
        MEMiHeapHead* head = reinterpret_cast<MEMiHeapHead*>(lo);
        head->magic = kHeapMagic;
        head->start = static_cast<uint8_t*>(start);
        head->end = reinterpret_cast<uint8_t*>(hi);
        Region* r = reinterpret_cast<Region*>(lo + sizeof(MEMiHeapHead));
        r->magic = kFreeMagic;
        r->size = uint32_t(hi - uintptr_t(r) - sizeof(Region));
        r->pad = 0;
        r->next = nullptr;
        head->freeList = r;
        return head;
    }

    void* MEMDestroyExpHeap(MEMHeapHandle heap)
    {
        CheckHeap(heap, "MEMDestroyExpHeap");
        // A later call with this handle then stops in CheckHeap, as long as the range is not
        // reused.
        heap->magic = 0;
        return heap->start;
    }

    void* MEMAllocFromExpHeapEx(MEMHeapHandle heap, uint32_t size, int alignment)
    {
        CheckHeap(heap, "MEMAllocFromExpHeapEx");
        const uint32_t a = AbsAlignment(alignment);
        const bool fromBack = alignment < 0;
        size = uint32_t(AlignUp(size == 0 ? 4 : size, 4));
        Region** link = &heap->freeList;
        // Points at the link that leads to the chosen region, either the list head or the previous
        // region's next, so the region can be unlinked without a second walk.
        Region** chosenLink = nullptr;
        uint8_t* chosenAt = nullptr;
        for (Region* r = *link; r != nullptr; link = &r->next, r = r->next)
        {
            uint8_t* at = Place(r, size, a, fromBack);
            if (at != nullptr)
            {
                chosenLink = link;
                chosenAt = at;
                if (!fromBack)
                {
                    break;  // first fit from the low end; from the back the last fitting region wins
                }
            }
        }
        if (chosenLink == nullptr)
        {
            return nullptr;
        }
        Region* r = *chosenLink;
        // Read before any header is written: with no front remainder the block's header lies
        // exactly over this region's header.
        Region* next = r->next;
        Region* block = reinterpret_cast<Region*>(chosenAt);
        uint8_t* userEnd = chosenAt + sizeof(Region) + size;
        const uint32_t front = uint32_t(chosenAt - Begin(r));
        const uint32_t back = uint32_t(End(r) - userEnd);
        const uint32_t minRegion = uint32_t(sizeof(Region)) + 4;
        // Remainders too small to be regions of their own belong to the block.
        Region* rest = nullptr;
        // Twenty bytes is the least that makes a region: a header and four usable bytes. A
        // remainder of 28 becomes a free region of 12, while a remainder of 16 enlarges the block
        // instead.
        if (back >= minRegion)
        {
            rest = reinterpret_cast<Region*>(userEnd);
            rest->magic = kFreeMagic;
            rest->size = back - uint32_t(sizeof(Region));
            rest->pad = 0;
            rest->next = next;
            next = rest;
        }
        else
        {
            size += back;
        }
        uint32_t pad = 0;
        if (front >= minRegion)
        {
            // The region keeps its place in the list and only shrinks, so the link that leads to
            // it stays valid.
            r->size = front - uint32_t(sizeof(Region));
            r->next = next;
        }
        else
        {
            // These bytes, at most 16, are remembered so that MEMFreeToExpHeap can give them back.
            pad = front;
            *chosenLink = next;
        }
        block->magic = kUsedMagic;
        block->size = size;
        block->pad = pad;
        block->next = nullptr;
        return chosenAt + sizeof(Region);
    }

    void MEMFreeToExpHeap(MEMHeapHandle heap, void* p)
    {
        CheckHeap(heap, "MEMFreeToExpHeap");
        if (p == nullptr)
        {
            return;
        }
        Region* block = reinterpret_cast<Region*>(static_cast<uint8_t*>(p) - sizeof(Region));
        if (reinterpret_cast<uint8_t*>(block) < heap->start || reinterpret_cast<uint8_t*>(p) > heap->end ||
            block->magic != kUsedMagic)
        {
            OSPanic(__FILE__, __LINE__, "MEMFreeToExpHeap: %p is not a block of heap %p\n", p,
                    static_cast<void*>(heap));
        }
        // The freed region reclaims its alignment padding.
        Region* r = reinterpret_cast<Region*>(Begin(block) - block->pad);
        // Computed before the writes below, because padding under 16 bytes makes the two headers
        // overlap: with a pad of 4, r->size lies where block->magic was. The old magic is cleared
        // first for the same reason.
        uint32_t size = uint32_t(End(block) - Begin(r)) - uint32_t(sizeof(Region));
        block->magic = 0;
        r->magic = kFreeMagic;
        r->size = size;
        r->pad = 0;
        Region* prev = nullptr;
        Region* cur = heap->freeList;
        while (cur != nullptr && Begin(cur) < Begin(r))
        {
            prev = cur;
            cur = cur->next;
        }
        r->next = cur;
        // The region behind is joined first so that the joined size carries over to the one in
        // front: free sizes 100 and 40 around a freed 60 give 60 + 16 + 40 = 116, then 100 + 16 +
        // 116 = 232.
        if (cur != nullptr && End(r) == Begin(cur))
        {
            r->size += uint32_t(sizeof(Region)) + cur->size;
            r->next = cur->next;
            cur->magic = 0;
        }
        if (prev != nullptr && End(prev) == Begin(r))
        {
            prev->size += uint32_t(sizeof(Region)) + r->size;
            prev->next = r->next;
            r->magic = 0;
        }
        else if (prev != nullptr)
        {
            prev->next = r;
        }
        else
        {
            heap->freeList = r;
        }
    }

    uint32_t MEMGetAllocatableSizeForExpHeapEx(MEMHeapHandle heap, int alignment)
    {
        CheckHeap(heap, "MEMGetAllocatableSizeForExpHeapEx");
        const uint32_t a = AbsAlignment(alignment);
        uint32_t best = 0;
        for (Region* r = heap->freeList; r != nullptr; r = r->next)
        {
            // Measured from the front for either sign. A block taken from the back must also start
            // at or after the first aligned address, so the limit is the same.
            uintptr_t user = AlignUp(uintptr_t(Begin(r)) + sizeof(Region), a);
            uintptr_t end = uintptr_t(End(r));
            if (user < end)
            {
                uint32_t s = uint32_t(AlignDown(end - user, 4));
                if (s > best)
                {
                    best = s;
                }
            }
        }
        return best;
    }

    // The sum leaves out headers and may be spread over several regions, so a single block of this
    // size can still be refused.
    uint32_t MEMGetTotalFreeSizeForExpHeap(MEMHeapHandle heap)
    {
        CheckHeap(heap, "MEMGetTotalFreeSizeForExpHeap");
        uint32_t total = 0;
        for (Region* r = heap->freeList; r != nullptr; r = r->next)
        {
            total += r->size;
        }
        return total;
    }

}  // extern "C"
