/*
 * Hands out fixed-size slots carved from larger chunks, so the heap is touched only when a chunk
 * is added or released. Allocate takes the first free slot of the first chunk with room and adds a
 * chunk only when every slot is taken. Free finds the owning chunk by address, pushes the slot
 * back and releases the chunk once it is empty. Each chunk sits on the list of all chunks and,
 * while it has a free slot, also on the list of chunks with room; both lists and the counters must
 * change together.
 */
#include "Libraries/Base/Memory/ObjectPool.h"

#include "Libraries/Base/Debug/DTAssert.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Libraries/Base/Memory/MMBlockOwners.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Memory/MMPoison.h"

namespace memory
{
ObjectPoolGeneric::ObjectPoolGeneric(unsigned long elementSize, unsigned long initialCount,
                                     float growthFactor)
    : mpChunks(nullptr),
      mpChunksWithRoom(nullptr),
      muiAllocated(0),
      muiCapacity(0),
      muiInitialCount(uint32_t(initialCount)),
      mfGrowthFactor(growthFactor),
      muiPeak(0),
      muiElementSize(uint32_t(elementSize))
{
}

ObjectPoolGeneric::~ObjectPoolGeneric()
{
    for (ChunkHeader* c = mpChunks; c != nullptr;)
    {
        // Read before MMFree, since the link lies inside the block being freed.
        ChunkHeader* next = c->mpNext;
        MMFree(c);
        c = next;
    }
}

// A free slot must hold a pointer, so a slot is never below 32 bytes.
uint32_t ObjectPoolGeneric::SlotSize() const
{
    const uint32_t s = RoundUp32(muiElementSize);
    return s == 0 ? 32 : s;
}

// Elements of every chunk after the first; 0 when the pool cannot grow.
uint32_t ObjectPoolGeneric::GrowthCount() const
{
    // The product is truncated: 100 x 0.5 gives 50 elements, 3 x 0.34 gives 1, while 3 x 0.3 and
    // negative factors give 0.
    const float n = float(muiInitialCount) * mfGrowthFactor;
    return n >= 1.0f ? uint32_t(n) : 0;
}

ObjectPoolGeneric::ChunkHeader* ObjectPoolGeneric::AllocateChunk()
{
    // An empty list means the initial count, also after a pool has released all its chunks.
    const uint32_t n = mpChunks == nullptr ? muiInitialCount : GrowthCount();
    if (n == 0)
    {
        return nullptr;
    }
    const uint32_t slot = SlotSize();
    // A chunk larger than the address space asks for more than any heap holds, and stops there.
    const uint64_t wanted = uint64_t(n) * slot + 32;
    // 0x08000000 slots of 64 bytes need 8589934624 bytes, which 32 bits cannot hold, so the
    // request becomes 4294967295.
    const uint32_t bytes = wanted > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(wanted);
    ChunkHeader* c;
    {
        // A chunk is the pool's, which outlives whoever made it grow (a load unit's items, say).
        const BlockOwnerScope poolsOwn(0);
        c = static_cast<ChunkHeader*>(MMMalloc(bytes));
    }
    c->muiBytes = bytes;
    c->muiCount = n;
    c->muiInUse = 0;
    uint8_t* first = reinterpret_cast<uint8_t*>(c) + 32;
    // Links the slots in address order, the last one ending the list; this has to precede the
    // poisoning below.
    for (uint32_t i = 0; i < n; ++i)
    {
        *reinterpret_cast<void**>(first + i * slot) = i + 1 < n ? first + (i + 1) * slot : nullptr;
    }
    PoisonUnowned(first, n * slot);  // every slot is free
    c->mpFirstFree = first;
    c->mpNext = mpChunks;
    mpChunks = c;
    c->mpNextWithRoom = mpChunksWithRoom;
    mpChunksWithRoom = c;
    muiCapacity += n;
    return c;
}

void ObjectPoolGeneric::DeallocateChunk(ChunkHeader* chunk)
{
    for (ChunkHeader** link = &mpChunks; *link != nullptr; link = &(*link)->mpNext)
    {
        if (*link == chunk)
        {
            *link = chunk->mpNext;
            break;
        }
    }
    // The chunk must leave this list too, or the next Allocate would take a slot from freed
    // memory.
    for (ChunkHeader** link = &mpChunksWithRoom; *link != nullptr; link = &(*link)->mpNextWithRoom)
    {
        if (*link == chunk)
        {
            *link = chunk->mpNextWithRoom;
            break;
        }
    }
    muiCapacity -= chunk->muiCount;
    MMFree(chunk);
}

void* ObjectPoolGeneric::Allocate(unsigned long size)
{
    if (size > muiElementSize)
    {
        DBFatal(__FILE__, __LINE__, "ObjectPool: request of %lu bytes exceeds the pool's element size %u\n",
                size, muiElementSize);
    }
    // A null result needs no test here: capacity then stays unchanged and the check below stops
    // the program.
    if (muiAllocated == muiCapacity || mpChunks == nullptr)
    {
        AllocateChunk();
    }
    if (muiAllocated >= muiCapacity)
    {
        DBFatal(__FILE__, __LINE__,
                "ObjectPool: pool of %u-byte elements exhausted: all %u elements in use and growth factor %g "
                "adds none\n",
                muiElementSize, muiCapacity, double(mfGrowthFactor));
    }
    // Fewer elements in use than capacity means some chunk has a free slot, so the list is not
    // empty.
    ChunkHeader* c = mpChunksWithRoom;
    void* p = c->mpFirstFree;
    c->mpFirstFree = LoadFreeLink<void*>(p);
    // The element's bytes, and at least the link that a free writes back.
    UnpoisonOwned(p, muiElementSize > sizeof(void*) ? muiElementSize : sizeof(void*));
    // The chunk just became full; being the list's head, it is unlinked without a search.
    if (c->mpFirstFree == nullptr)
    {
        mpChunksWithRoom = c->mpNextWithRoom;
        c->mpNextWithRoom = nullptr;
    }
    ++c->muiInUse;
    if (++muiAllocated > muiPeak)
    {
        muiPeak = muiAllocated;
    }
    return p;
}

ObjectPoolGeneric::ChunkHeader* ObjectPoolGeneric::FindChunk(const void* p) const
{
    for (ChunkHeader* c = mpChunks; c != nullptr; c = c->mpNext)
    {
        const uint8_t* start = reinterpret_cast<const uint8_t*>(c);
        if (start < p && p < start + c->muiBytes)
        {
            return c;
        }
    }
    return nullptr;
}

void ObjectPoolGeneric::Free(void* p)
{
    ChunkHeader* c = FindChunk(p);
    if (c == nullptr)
    {
        return;
    }
    --muiAllocated;
    // Taken before the slot is pushed, because afterwards the chunk never looks full. Only a full
    // chunk is off the list with room, so it is put back exactly once.
    const bool wasFull = c->mpFirstFree == nullptr;
    *static_cast<void**>(p) = c->mpFirstFree;
    PoisonUnowned(p, SlotSize());
    c->mpFirstFree = p;
    if (wasFull)
    {
        c->mpNextWithRoom = mpChunksWithRoom;
        mpChunksWithRoom = c;
    }
    if (--c->muiInUse == 0)
    {
        DeallocateChunk(c);
    }
}

bool ObjectPoolGeneric::IsFrom(void* p) const
{
    return FindChunk(p) != nullptr;
}

unsigned long ObjectPoolGeneric::GetNbOfAllocatedElements() const
{
    return muiAllocated;
}
unsigned long ObjectPoolGeneric::GetPeakUsage() const
{
    return muiPeak;
}
unsigned long ObjectPoolGeneric::GetCapacity() const
{
    return muiCapacity;
}

bool ObjectPoolGeneric::IsDepleted() const
{
    // Before the first allocation both counters are 0 and equal; the first test keeps such a pool
    // from counting as depleted.
    return muiCapacity >= muiInitialCount && muiAllocated == muiCapacity && GrowthCount() == 0;
}
}  // namespace memory
