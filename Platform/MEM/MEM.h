// Stand-in for the console's memory-heap library: the expanded heap, a first-fit heap with aligned
// allocation over a caller's range. Its bookkeeping lives inside that range.
#pragma once

#include <cstdint>

extern "C"
{
    struct MEMiHeapHead;
    typedef MEMiHeapHead* MEMHeapHandle;
#define MEM_HEAP_INVALID_HANDLE nullptr

    // Builds a heap over [start, start + size); null when the range cannot hold one. No option is honoured.
    MEMHeapHandle MEMCreateExpHeapEx(void* start, uint32_t size, uint16_t optFlag);
    // Returns the start of the range the heap managed.
    void* MEMDestroyExpHeap(MEMHeapHandle heap);
    // A block of size bytes whose address is a multiple of |alignment| (at least 4); a negative alignment
    // takes it from the high end of the free space. Null when no free region fits.
    void* MEMAllocFromExpHeapEx(MEMHeapHandle heap, uint32_t size, int alignment);
    void MEMFreeToExpHeap(MEMHeapHandle heap, void* block);
    // The largest size that MEMAllocFromExpHeapEx with this alignment would serve now.
    uint32_t MEMGetAllocatableSizeForExpHeapEx(MEMHeapHandle heap, int alignment);
    uint32_t MEMGetTotalFreeSizeForExpHeap(MEMHeapHandle heap);

}  // extern "C"
