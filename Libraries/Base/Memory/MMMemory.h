// The engine allocator: every allocation of the engine, of the libraries linked into it and of logic
// code comes from here. Two heaps (one per memory bank), a small-block manager in front of the main
// heap for requests of up to 2048 bytes, one recursive mutex around all of it.
//
// Nothing here returns null to a caller that did not ask for it: an exhausted heap writes its report
// ("MemDump_HeapFull.txt") and stops the program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Libraries/Base/Memory/Heap.h"
#include "Libraries/Base/System/DTSystem.h"

namespace memory
{
// Makes another heap current for the life of the scope and holds the allocator mutex all that time.
// A null heap keeps the current one (the scope then only holds the mutex).
class HeapChange
{
public:
    explicit HeapChange(Heap* heap);
    ~HeapChange();
    HeapChange(const HeapChange&) = delete;
    HeapChange& operator=(const HeapChange&) = delete;

private:
    Heap* mpPrevious;
};

extern Heap gMemoryHeap;    // first bank
extern Heap gExpendedHeap;  // second bank
extern dtsystem::PlatformHeap* ghWIIExpendedHeap;
extern void* gExpendedHeapMemory;
extern void* spExcludedMemoryStart;
extern void* spExcludedMemoryEnd;
extern void* spIncludedMemoryStart;
extern void* spIncludedMemoryEnd;
extern int8_t* gpi8LogicCodeMemoryWII;
extern uint32_t ui32GameCodeSize;  // all ones until the logic buffer exists

// Frees of pointers strictly inside the excluded range (load-unit memory) are ignored, except strictly
// inside the included sub-range. end = start + size. The ranges and the logic buffer are set through
// these calls and MMInitializeLogicMemory only (each change gives them a new version); writing the
// variables above may only remove a range.
void SetExcludedMemory(void* start, unsigned long size);
void SetIncludedMemory(void* start, unsigned long size);

// Version of the ranges whose frees are ignored (the excluded range and the logic buffer), never 0.
extern uint32_t guiIgnoredRangesVersion;
// True when [start, end) may hold a pointer whose free is ignored (the included sub-range counted as
// excluded).
bool MeetsIgnoredRanges(const void* start, const void* end);

Heap* GetExpendedHeap();
int8_t* GetLogicBuffer();
uint32_t GetLogicBufferSize();

// The current heap's small-block manager passes its free-list check (true without a manager).
bool MicroMemoryManagerCheckIntegrity();

// Blocks of both heaps and their small-block managers, with their bytes (as requested; small blocks by
// their class size).
struct HeldMemory
{
    uint32_t muiBlocks;
    uint32_t muiBytes;
};
// What the heaps hold at its making (a walk of every chunk; its record lives in the C library's memory),
// to tell later what has been handed out since and not had back: the check that a run or a test leaves
// nothing behind. A chunk freed and handed out again at the same place for the same request counts as
// held before; small blocks are compared by count per size class.
class HeldMemoryMark
{
public:
    HeldMemoryMark();
    ~HeldMemoryMark();
    HeldMemoryMark(const HeldMemoryMark&) = delete;
    HeldMemoryMark& operator=(const HeldMemoryMark&) = delete;
    // The blocks held now that were not held at the mark.
    HeldMemory HeldSince() const;

private:
    static constexpr uint32_t kSmallClasses = 64;
    struct Chunk
    {
        const void* mpAt;
        uint32_t muiRequested;
    };
    static bool ChunkBefore(const Chunk& a, const Chunk& b);
    Chunk* mpChunks;  // sorted by address
    uint32_t muiChunkCount;
    uint32_t maSmallBlocks[kSmallClasses];
};

// Host hook: folder (with trailing slash, or empty for the working folder) that report files go to.
void SetReportFolder(const char* folder);
}  // namespace memory

extern bool gbIsMemInitialized;

void MMInitialize();
void MMInitializeLogicMemory(bool logicModulesEnabled);
void MMInitializeDeviceMemory();
void MMSetupMicroMemoryManager();

void* MMMalloc(unsigned long size);
void* MMBackMalloc(unsigned long size);
void* MMRealloc(void* p, unsigned long size);
void MMFree(void* p);

uint32_t MMGetMaxAlloc();
uint32_t MMGetWorkMaxAlloc();
uint32_t MMGetHeapSize();
uint32_t MMGetFreeHeapSize();
void MMDumpAllocations(const char* fileName);
void MMDumpMemProfile(const char* fileName);
bool MMAddAllocationSizeAssert(...);
void MMClearAllocationSizeAsserts();
