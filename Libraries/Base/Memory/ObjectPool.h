// Pools of fixed-size elements, allocated in chunks from the engine allocator. A pool touches the heap
// only when it adds or releases a chunk. An element request larger than the element size, and a full
// pool that cannot grow, stop the program: callers whose pool may fill test IsDepleted() first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace memory
{
class ObjectPoolGeneric
{
public:
    // First 32 bytes of every chunk; the element slots follow it.
    struct ChunkHeader
    {
        uint32_t muiBytes;  // chunk bytes, header included
        uint32_t muiCount;  // elements in the chunk
        uint32_t muiInUse;
        ChunkHeader* mpNext;          // every chunk, newest first
        ChunkHeader* mpNextWithRoom;  // chunks with a free element
        void* mpFirstFree;            // a free slot holds the address of the next free slot of its chunk
        uint32_t muiReserved[2];
    };
    static_assert(sizeof(ChunkHeader) == 32, "chunk header is 32 bytes");
    static_assert(offsetof(ChunkHeader, muiCount) == 4 && offsetof(ChunkHeader, muiInUse) == 8 &&
                      offsetof(ChunkHeader, mpNext) == 12 && offsetof(ChunkHeader, mpNextWithRoom) == 16 &&
                      offsetof(ChunkHeader, mpFirstFree) == 20,
                  "chunk header layout");

    // An empty pool: the first chunk (initialCount elements) is made by the first allocation; every
    // further chunk holds initialCount x growthFactor elements (0 = the pool never grows).
    ObjectPoolGeneric(unsigned long elementSize, unsigned long initialCount, float growthFactor);

    void* Allocate(unsigned long size);
    // A pointer that lies in no chunk of the pool is ignored. A chunk is released once it is empty.
    void Free(void* p);
    bool IsFrom(void* p) const;

    virtual unsigned long GetNbOfAllocatedElements() const;
    virtual unsigned long GetPeakUsage() const;
    virtual unsigned long GetCapacity() const;
    // Every element is in use and the pool cannot make another chunk.
    virtual bool IsDepleted() const;
    // Frees every chunk, whatever is still allocated.
    virtual ~ObjectPoolGeneric();

    ObjectPoolGeneric(const ObjectPoolGeneric&) = delete;
    ObjectPoolGeneric& operator=(const ObjectPoolGeneric&) = delete;

    unsigned long GetElementSize() const { return muiElementSize; }
    unsigned long GetSlotSize() const { return SlotSize(); }

protected:
    ChunkHeader* AllocateChunk();
    void DeallocateChunk(ChunkHeader* chunk);

private:
    uint32_t SlotSize() const;
    uint32_t GrowthCount() const;
    ChunkHeader* FindChunk(const void* p) const;

    ChunkHeader* mpChunks;
    ChunkHeader* mpChunksWithRoom;
    uint32_t muiAllocated;
    uint32_t muiCapacity;
    uint32_t muiInitialCount;
    float mfGrowthFactor;
    uint32_t muiPeak;
    uint32_t muiElementSize;
};

template <typename T>
class ObjectPool : public ObjectPoolGeneric
{
public:
    ObjectPool(unsigned long initialCount, float growthFactor)
        : ObjectPoolGeneric(sizeof(T), initialCount, growthFactor)
    {
    }
    ~ObjectPool() override {}
};
}  // namespace memory
