// One heap of the engine allocator: a boundary-tag heap over a contiguous range, with the chunk
// header that every block carries. The allocator's front end (MMMemory.h) chooses the heap and holds
// the mutex; every entry here expects it to be held.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dtsystem
{
class Mutex;
}

namespace memory
{
class Heap;
class MicroMemoryManager;

// Header of every heap chunk; the caller's bytes start right after it.
struct MemoryChunk
{
    uint32_t muiPrevSize;       // size of the previous chunk, valid while that one is free
    MemoryChunk* mpBack;        // list neighbour nearer the list head's front (free chunks only)
    MemoryChunk* mpForward;     // list neighbour nearer the back (free chunks only)
    uint32_t muiRequestedSize;  // bytes the caller asked for
    const char* mszLabel;       // owner's name, valid with kLabelled
    Heap* mpHeap;               // heap the chunk belongs to
    uint32_t muiSize;           // chunk bytes, header included; multiple of 32
    uint32_t muiFlags;          // kPrevInUse | kLabelled | kDisplaced, line number in the top 16 bits

    static constexpr uint32_t kPrevInUse = 0x8000;
    static constexpr uint32_t kLabelled = 0x4000;
    static constexpr uint32_t kDisplaced = 0x2000;

    void* UserArea() { return reinterpret_cast<uint8_t*>(this) + 32; }
    MemoryChunk* Next() { return reinterpret_cast<MemoryChunk*>(reinterpret_cast<uint8_t*>(this) + muiSize); }
    const MemoryChunk* Next() const
    {
        return reinterpret_cast<const MemoryChunk*>(reinterpret_cast<const uint8_t*>(this) + muiSize);
    }
};
static_assert(sizeof(MemoryChunk) == 32, "chunk header is 32 bytes");
static_assert(offsetof(MemoryChunk, mpBack) == 4 && offsetof(MemoryChunk, mpForward) == 8, "links");
static_assert(offsetof(MemoryChunk, muiRequestedSize) == 12 && offsetof(MemoryChunk, mszLabel) == 16,
              "fields");
static_assert(offsetof(MemoryChunk, mpHeap) == 20 && offsetof(MemoryChunk, muiSize) == 24, "fields");
static_assert(offsetof(MemoryChunk, muiFlags) == 28, "flags");

// Boundary-tag heap over one contiguous range, with bins of free chunks. Front allocations come from
// the low end of the free top, back allocations from its high end. Every entry expects the allocator
// mutex to be held (Lock/Unlock).
class Heap
{
public:
    static constexpr uint32_t kBinCount = 128;
    static constexpr uint32_t kMinChunk = 64;
    static constexpr uint32_t kSmallLimit = 2592;  // chunks below this size are small

    Heap() = default;  // no work: static heaps are usable before their constructors would run

    void Initialize(void* memory, unsigned long size);
    void Reset();

    MemoryChunk* InternalAllocate(unsigned long n);
    MemoryChunk* InternalBackAllocate(unsigned long n);
    MemoryChunk* InternalReAllocate(MemoryChunk* chunk, unsigned long n);
    void* InternalMicroReAllocate(void* p, unsigned long n);
    void InternalFree(MemoryChunk* chunk);
    void AllocateFromTop(unsigned long chunkSize, MemoryChunk*& result);

    static void Lock();
    static void Unlock();

    // Reports: the allocation list and the size profile, to the debug output or a report file.
    void OutputAllocations();
    void DumpAllocations(const char* fileName);
    void OutputMemProfile();
    void DumpMemProfile(const char* fileName);
    void CalcMemProfile(unsigned long* counts, unsigned long shift, unsigned long count);

    void EnableMicroMemoryManager(unsigned long pageSize, unsigned long pagesPerDynamicBlock);
    void ReserveMicroMemory(unsigned long size);
    void MicroManageSize(unsigned long size, bool managed);

    // Walks every chunk and every bin; false (with the reason in the debug output) on the first
    // inconsistency. Cost is linear in chunks.
    bool CheckIntegrity() const;
    // Calls fn for every chunk from the base up to the end sentinel (the top counts as free).
    void VisitChunks(void (*fn)(const MemoryChunk* chunk, bool inUse, void* context), void* context) const;

    void* GetBase() const { return mpBase; }
    uint32_t GetSize() const { return muiSize; }
    uint32_t GetAllocated() const { return muiAllocated; }
    uint32_t GetPeak() const { return muiPeak; }
    MemoryChunk* GetTop() const { return mpTop; }
    MemoryChunk* GetEndSentinel() const { return mpEndSentinel; }
    MicroMemoryManager* GetMicroMemoryManager() const { return mpMicroMemoryManager; }
    bool Contains(const void* p) const
    {
        return p >= mpBase && p < static_cast<const uint8_t*>(mpBase) + muiSize;
    }

    // Chunk size that serves a request of n bytes. A request too large for any heap of this address
    // space gets a chunk size that no heap can hold (rather than one that wrapped around to a small
    // one), so that it exhausts the heap.
    static constexpr uint32_t kLargestRequest = 0x7FFFFFC0;
    static uint32_t RequestToChunkSize(unsigned long n)
    {
        if (n > kLargestRequest)
        {
            return 0x80000000u;
        }
        uint32_t nb = uint32_t((n + 63) & ~31ul);
        return nb < kMinChunk ? kMinChunk : nb;
    }
    // Bin of a chunk size: exact bins 1..79 below kSmallLimit, sorted logarithmic bins 80..127 above.
    static uint32_t BinIndex(uint32_t chunkSize);

    static Heap* mspCurrent;
    static Heap* mpMicroManagedHeap;
    static dtsystem::Mutex& mAllocMutex;
    static uint8_t smuiAllocTag;

private:
    void CarveFromTop(unsigned long chunkSize, MemoryChunk*& result);
    [[noreturn]] void Exhausted(const char* what, unsigned long n, uint32_t nb);
    void Unlink(MemoryChunk* c);
    void PushUnsorted(MemoryChunk* c);
    void FileIntoBin(MemoryChunk* c);
    MemoryChunk* SplitOff(MemoryChunk* c, uint32_t chunkSize);
    void MakeTop(MemoryChunk* c, uint32_t size);
    void Finish(MemoryChunk* c, unsigned long n);
    MemoryChunk* Bin(uint32_t i) { return &maBins[i]; }
    bool IsEmpty() const;
    template <typename Fn>
    void ForEachChunk(Fn fn) const;

    void* mpBase;
    uint32_t muiSize;
    MemoryChunk* mpTop;
    MemoryChunk* mpEndSentinel;
    MemoryChunk* mpLastRemainder;
    MemoryChunk maBins[kBinCount];
    uint32_t maBinMap[4];
    bool mbFreedOnce;
    uint32_t muiAllocated;
    uint32_t muiPeak;
    MicroMemoryManager* mpMicroMemoryManager;
};
}  // namespace memory
