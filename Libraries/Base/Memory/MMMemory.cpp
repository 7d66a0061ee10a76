// Front end of the engine allocator: heap selection, the small-block manager first for small requests,
// the ranges whose frees are ignored, and the allocator mutex.
#include "Libraries/Base/Memory/MMMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <new>
#include <unordered_map>

#include "Libraries/Base/Debug/DTAssert.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Libraries/Base/Memory/MMBlockOwners.h"
#include "Libraries/Base/Memory/MMSettings.h"
#include "Libraries/Base/Memory/MicroMemoryManagerInline.h"
#include "Libraries/Base/System/DTSystem.h"

namespace
{
// The allocator mutex is built inside MMInitialize, after both heaps exist: the host's mutex itself
// allocates through the global operators, which may already route here. Until it is built the process
// has a single thread (static construction), so allocation goes unlocked.
union MutexStorage
{
    constexpr MutexStorage() : mDummy() {}
    ~MutexStorage() {}
    char mDummy;
    dtsystem::Mutex mMutex;
};
MutexStorage gMutexStorage;
bool gbMutexReady = false;
bool gbInitializing = false;

// The main heap leaves the top of its bank's arena to the platform.
constexpr uint32_t kMEM1PlatformReserve = 0xC0000;

inline bool IsExcluded(const void* p)
{
    return memory::spExcludedMemoryStart < p && p < memory::spExcludedMemoryEnd &&
           !(memory::spIncludedMemoryStart < p && p < memory::spIncludedMemoryEnd);
}

// Only a buffer that exists has an inside.
inline bool IsInLogicBuffer(const void* p)
{
    const int8_t* b = memory::gpi8LogicCodeMemoryWII;
    return b != nullptr && b < p && p <= b + memory::ui32GameCodeSize;
}

// Frees of these pointers do nothing: null, and addresses inside load-unit memory or the logic buffer,
// which are not heap blocks.
inline bool IsIgnoredFree(const void* p)
{
    return p == nullptr || IsExcluded(p) || IsInLogicBuffer(p);
}

// The allocator mutex, inline for the allocation paths.
inline void LockAllocator()
{
    if (gbMutexReady)
    {
        gMutexStorage.mMutex.Lock();
    }
}
inline void UnlockAllocator()
{
    if (gbMutexReady)
    {
        gMutexStorage.mMutex.Unlock();
    }
}

// The allocator's own entries start no thread, so while the process has a single thread they need not
// take the mutex at all; the answer decides the entry's unlock too.
inline bool LockAllocatorIfThreaded()
{
    return gbMutexReady && gMutexStorage.mMutex.LockIfShared();
}
inline void UnlockAllocatorIfLocked(bool locked)
{
    if (locked)
    {
        gMutexStorage.mMutex.Unlock();
    }
}

inline void EnsureInitialized()
{
    if (!gbIsMemInitialized)
    {
        MMInitialize();
    }
}

inline memory::MemoryChunk* ChunkOf(void* p)
{
    uint8_t* c = static_cast<uint8_t*>(p) - 32;
    memory::MemoryChunk* chunk = reinterpret_cast<memory::MemoryChunk*>(c);
    if ((chunk->muiFlags & memory::MemoryChunk::kDisplaced) != 0)
    {
        chunk = reinterpret_cast<memory::MemoryChunk*>(c - static_cast<uint32_t*>(p)[-1]);
    }
    return chunk;
}

inline memory::MicroMemoryManager* ManagerOwning(void* p)
{
    memory::Heap* h = memory::Heap::mpMicroManagedHeap;
    if (h == nullptr)
    {
        return nullptr;
    }
    memory::MicroMemoryManager* m = h->GetMicroMemoryManager();
    return (m != nullptr && m->IsFrom(p)) ? m : nullptr;
}

// A report of the current heap, under its lock: to the debug output without a file name, else to the file.
void Report(const char* fileName, void (memory::Heap::*toOutput)(), void (memory::Heap::*toFile)(const char*))
{
    EnsureInitialized();
    memory::Heap::Lock();
    if (fileName == nullptr)
    {
        (memory::Heap::mspCurrent->*toOutput)();
    }
    else
    {
        (memory::Heap::mspCurrent->*toFile)(fileName);
    }
    memory::Heap::Unlock();
}
}  // namespace

bool gbIsMemInitialized = false;

namespace memory
{
Heap gMemoryHeap;
Heap gExpendedHeap;
dtsystem::PlatformHeap* ghWIIExpendedHeap = nullptr;
void* gExpendedHeapMemory = nullptr;
void* spExcludedMemoryStart = nullptr;
void* spExcludedMemoryEnd = nullptr;
void* spIncludedMemoryStart = nullptr;
void* spIncludedMemoryEnd = nullptr;
int8_t* gpi8LogicCodeMemoryWII = nullptr;
uint32_t ui32GameCodeSize = 0xFFFFFFFF;

Heap* Heap::mspCurrent = nullptr;
Heap* Heap::mpMicroManagedHeap = nullptr;
dtsystem::Mutex& Heap::mAllocMutex = gMutexStorage.mMutex;
uint8_t Heap::smuiAllocTag = 0;

void Heap::Lock()
{
    LockAllocator();
}
void Heap::Unlock()
{
    UnlockAllocator();
}

HeapChange::HeapChange(Heap* heap) : mpPrevious(nullptr)
{
    EnsureInitialized();
    Heap::Lock();
    if (heap != nullptr)
    {
        mpPrevious = Heap::mspCurrent;
        Heap::mspCurrent = heap;
    }
}

HeapChange::~HeapChange()
{
    if (mpPrevious != nullptr)
    {
        Heap::mspCurrent = mpPrevious;
    }
    Heap::Unlock();
}

uint32_t guiIgnoredRangesVersion = 1;

namespace
{
void NewIgnoredRangesVersion()
{
    if (++guiIgnoredRangesVersion == 0)
    {
        guiIgnoredRangesVersion = 1;  // 0 stands for no version
    }
}
}  // namespace

void SetExcludedMemory(void* start, unsigned long size)
{
    spExcludedMemoryStart = start;
    spExcludedMemoryEnd = static_cast<uint8_t*>(start) + size;
    NewIgnoredRangesVersion();
}

void SetIncludedMemory(void* start, unsigned long size)
{
    spIncludedMemoryStart = start;
    spIncludedMemoryEnd = static_cast<uint8_t*>(start) + size;
    NewIgnoredRangesVersion();
}

bool MeetsIgnoredRanges(const void* start, const void* end)
{
    // Some q in [start, end) with lo <= q < hi: the excluded range holds excludedStart < q < excludedEnd,
    // the logic buffer buffer < q <= buffer + size.
    const auto meets = [start, end](uintptr_t lo, uintptr_t hi)
    {
        const uintptr_t s = reinterpret_cast<uintptr_t>(start);
        const uintptr_t e = reinterpret_cast<uintptr_t>(end);
        return (s > lo ? s : lo) < (e < hi ? e : hi);
    };
    const uintptr_t excluded = reinterpret_cast<uintptr_t>(spExcludedMemoryStart);
    if (spExcludedMemoryStart < spExcludedMemoryEnd &&
        meets(excluded + 1, reinterpret_cast<uintptr_t>(spExcludedMemoryEnd)))
    {
        return true;
    }
    const uintptr_t buffer = reinterpret_cast<uintptr_t>(gpi8LogicCodeMemoryWII);
    return gpi8LogicCodeMemoryWII != nullptr && meets(buffer + 1, buffer + ui32GameCodeSize + 1);
}

Heap* GetExpendedHeap()
{
    return &gExpendedHeap;
}
int8_t* GetLogicBuffer()
{
    return gpi8LogicCodeMemoryWII;
}
uint32_t GetLogicBufferSize()
{
    return ui32GameCodeSize;
}

bool MicroMemoryManagerCheckIntegrity()
{
    EnsureInitialized();
    MicroMemoryManager* m = Heap::mspCurrent->GetMicroMemoryManager();
    return m == nullptr || m->FreeListIntegrityCheck();
}

namespace
{
// The small-block managers of both heaps, each once (a manager may serve both).
void HeldMemoryManagers(const MicroMemoryManager* (&micro)[2])
{
    micro[0] = gMemoryHeap.GetMicroMemoryManager();
    micro[1] = gExpendedHeap.GetMicroMemoryManager();
    if (micro[1] == micro[0])
    {
        micro[1] = nullptr;
    }
}

// Calls fn(chunk) for every chunk in use of both heaps that is not a small-block manager's page block
// (its blocks are counted by class instead). The allocator mutex is held by the caller.
template <class Fn>
void ForEachHeldChunk(Fn fn)
{
    const MicroMemoryManager* micro[2];
    HeldMemoryManagers(micro);
    struct Walk
    {
        const MicroMemoryManager* const* mpMicro;
        Fn* mpFn;
    } walk = {micro, &fn};
    for (const Heap* heap : {&gMemoryHeap, &gExpendedHeap})
    {
        if (heap->GetBase() == nullptr)
        {
            continue;
        }
        heap->VisitChunks(
            [](const MemoryChunk* chunk, bool inUse, void* context)
            {
                const Walk& w = *static_cast<const Walk*>(context);
                void* user = const_cast<MemoryChunk*>(chunk)->UserArea();
                if (!inUse || (w.mpMicro[0] != nullptr && w.mpMicro[0]->IsFrom(user)) ||
                    (w.mpMicro[1] != nullptr && w.mpMicro[1]->IsFrom(user)))
                {
                    return;
                }
                (*w.mpFn)(chunk);
            },
            &walk);
    }
}

// Small blocks held in class c (sizes c * 32) by both managers.
uint32_t HeldSmallBlocks(uint32_t c)
{
    const MicroMemoryManager* micro[2];
    HeldMemoryManagers(micro);
    uint32_t n = 0;
    for (const MicroMemoryManager* m : micro)
    {
        n += m != nullptr ? uint32_t(m->GetAllocationsOfSize(c * 32)) : 0u;
    }
    return n;
}
}  // namespace

bool HeldMemoryMark::ChunkBefore(const Chunk& a, const Chunk& b)
{
    return std::less<const void*>()(a.mpAt, b.mpAt);
}

HeldMemoryMark::HeldMemoryMark() : mpChunks(nullptr), muiChunkCount(0), maSmallBlocks{}
{
    EnsureInitialized();
    Heap::Lock();
    uint32_t count = 0;
    ForEachHeldChunk([&count](const MemoryChunk*) { ++count; });
    // From the C library: the mark must not change what it records.
    mpChunks = static_cast<Chunk*>(std::malloc((count + 1) * sizeof(Chunk)));
    ForEachHeldChunk(
        [this](const MemoryChunk* chunk) {
            mpChunks[muiChunkCount++] = {chunk, chunk->muiRequestedSize};
        });
    std::sort(mpChunks, mpChunks + muiChunkCount, ChunkBefore);  // the heaps lie in any order
    for (uint32_t c = 1; c < kSmallClasses; ++c)
    {
        maSmallBlocks[c] = HeldSmallBlocks(c);
    }
    Heap::Unlock();
}

HeldMemoryMark::~HeldMemoryMark()
{
    std::free(mpChunks);
}

HeldMemory HeldMemoryMark::HeldSince() const
{
    HeldMemory held = {0, 0};
    Heap::Lock();
    ForEachHeldChunk(
        [&](const MemoryChunk* chunk)
        {
            const Chunk key = {chunk, chunk->muiRequestedSize};
            const Chunk* at = std::lower_bound(mpChunks, mpChunks + muiChunkCount, key, ChunkBefore);
            if (at == mpChunks + muiChunkCount || at->mpAt != key.mpAt ||
                at->muiRequested != key.muiRequested)
            {
                ++held.muiBlocks;
                held.muiBytes += chunk->muiRequestedSize;
            }
        });
    for (uint32_t c = 1; c < kSmallClasses; ++c)
    {
        const uint32_t now = HeldSmallBlocks(c);
        if (now > maSmallBlocks[c])
        {
            held.muiBlocks += now - maSmallBlocks[c];
            held.muiBytes += (now - maSmallBlocks[c]) * c * 32;
        }
    }
    Heap::Unlock();
    return held;
}
}  // namespace memory

namespace memory
{
namespace
{
// Storage of the owners' record: the C library's, so that recording changes nothing it records.
template <class T>
struct CLibraryAllocator
{
    typedef T value_type;
    CLibraryAllocator() = default;
    template <class U>
    CLibraryAllocator(const CLibraryAllocator<U>&)
    {
    }
    T* allocate(size_t n)
    {
        void* p = std::malloc(n * sizeof(T));
        if (p == nullptr)
        {
            throw std::bad_alloc();
        }
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { std::free(p); }
    template <class U>
    bool operator==(const CLibraryAllocator<U>&) const
    {
        return true;
    }
    template <class U>
    bool operator!=(const CLibraryAllocator<U>&) const
    {
        return false;
    }
};
struct OwnedBlock
{
    BlockOwner mOwner;
    uint32_t muiBytes;
};
typedef std::unordered_map<uintptr_t, OwnedBlock, std::hash<uintptr_t>, std::equal_to<uintptr_t>,
                           CLibraryAllocator<std::pair<const uintptr_t, OwnedBlock>>>
    OwnedBlocks;
OwnedBlocks* gpOwnedBlocks = nullptr;
// The sound mixer's thread may allocate while the main thread does.
std::mutex gOwnedBlocksMutex;
thread_local BlockOwner tCurrentBlockOwner = 0;
bool gbBlockOwnersRecorded = false;

void RecordBlock(void* p, BlockOwner owner, unsigned long size)
{
    if (p == nullptr || owner == 0)
    {
        return;
    }
    const std::lock_guard<std::mutex> lock(gOwnedBlocksMutex);
    if (gpOwnedBlocks != nullptr)
    {
        (*gpOwnedBlocks)[reinterpret_cast<uintptr_t>(p)] = {owner, uint32_t(size)};
    }
}

// The owner of p (0: no one's), whose record is dropped.
BlockOwner TakeBlock(const void* p)
{
    const std::lock_guard<std::mutex> lock(gOwnedBlocksMutex);
    if (gpOwnedBlocks == nullptr || p == nullptr)
    {
        return 0;
    }
    const auto it = gpOwnedBlocks->find(reinterpret_cast<uintptr_t>(p));
    if (it == gpOwnedBlocks->end())
    {
        return 0;
    }
    const BlockOwner owner = it->second.mOwner;
    gpOwnedBlocks->erase(it);
    return owner;
}
}  // namespace

void SetBlockOwnersRecorded(bool on)
{
    const std::lock_guard<std::mutex> lock(gOwnedBlocksMutex);
    if (on && gpOwnedBlocks == nullptr)
    {
        gpOwnedBlocks = new (std::malloc(sizeof(OwnedBlocks))) OwnedBlocks();
    }
    else if (!on && gpOwnedBlocks != nullptr)
    {
        gpOwnedBlocks->~OwnedBlocks();
        std::free(gpOwnedBlocks);
        gpOwnedBlocks = nullptr;
    }
    gbBlockOwnersRecorded = on;
}

bool AreBlockOwnersRecorded()
{
    return gbBlockOwnersRecorded;
}

BlockOwner SetCurrentBlockOwner(BlockOwner owner)
{
    const BlockOwner previous = tCurrentBlockOwner;
    tCurrentBlockOwner = owner;
    return previous;
}

HeldMemory HeldByBlockOwner(BlockOwner owner)
{
    HeldMemory held = {0, 0};
    const std::lock_guard<std::mutex> lock(gOwnedBlocksMutex);
    if (gpOwnedBlocks != nullptr)
    {
        for (const auto& block : *gpOwnedBlocks)
        {
            if (block.second.mOwner == owner)
            {
                ++held.muiBlocks;
                held.muiBytes += block.second.muiBytes;
            }
        }
    }
    return held;
}

void ForgetBlockOwner(BlockOwner owner)
{
    const std::lock_guard<std::mutex> lock(gOwnedBlocksMutex);
    if (gpOwnedBlocks == nullptr)
    {
        return;
    }
    for (auto it = gpOwnedBlocks->begin(); it != gpOwnedBlocks->end();)
    {
        it = it->second.mOwner == owner ? gpOwnedBlocks->erase(it) : std::next(it);
    }
}
}  // namespace memory

void MMInitialize()
{
    if (gbIsMemInitialized || gbInitializing)
    {
        return;
    }
    gbInitializing = true;
    uint8_t* lo = static_cast<uint8_t*>(dtsystem::GetArenaLo());
    uint8_t* hi = static_cast<uint8_t*>(dtsystem::GetArenaHi());
    uint8_t* start = memory::RoundUp32(lo);
    if (hi < start || uint32_t(hi - start) < kMEM1PlatformReserve + 4096)
    {
        DBFatal(__FILE__, __LINE__, "MMInitialize: the first bank's arena (%u bytes) is too small\n",
                uint32_t(hi - lo));
    }
    const uint32_t size = (uint32_t(hi - start) - kMEM1PlatformReserve) & ~31u;
    memory::gMemoryHeap.Initialize(start, size);
    dtsystem::SetArenaLo(start + size);

    uint8_t* lo2 = static_cast<uint8_t*>(dtsystem::GetMEM2ArenaLo());
    uint8_t* hi2 = static_cast<uint8_t*>(dtsystem::GetMEM2ArenaHi());
    memory::ghWIIExpendedHeap = dtsystem::CreatePlatformHeap(lo2, uint32_t(hi2 - lo2));
    const uint32_t size2 = dtsystem::GetAllocatableSize(memory::ghWIIExpendedHeap, 8);
    memory::gExpendedHeapMemory = dtsystem::AllocFromPlatformHeap(memory::ghWIIExpendedHeap, size2, 8);
    if (memory::gExpendedHeapMemory == nullptr)
    {
        DBFatal(__FILE__, __LINE__, "MMInitialize: the second bank's arena gives no heap\n");
    }
    // Chunks and their user areas are 32-aligned when the heap's base is (the block is, as the
    // platform heap hands it out; rounding keeps that true whatever it does).
    uint8_t* block = static_cast<uint8_t*>(memory::gExpendedHeapMemory);
    uint8_t* base2 = memory::RoundUp32(block);
    memory::gExpendedHeap.Initialize(base2, (size2 - uint32_t(base2 - block)) & ~31u);

    memory::Heap::mspCurrent = &memory::gMemoryHeap;
    gbIsMemInitialized = true;
    new (&gMutexStorage.mMutex) dtsystem::Mutex();
    gbMutexReady = true;
    gbInitializing = false;
}

void MMInitializeLogicMemory(bool logicModulesEnabled)
{
    const int32_t v = logicModulesEnabled ? memory::GetIntSetting("WIIDllLogicSize", 204800)
                                          : memory::GetIntSetting("WIILogicSize", 0x400000);
    memory::ui32GameCodeSize = uint32_t(v) + 4096;
    memory::NewIgnoredRangesVersion();  // an earlier buffer's range may have grown
    EnsureInitialized();
    memory::gpi8LogicCodeMemoryWII = static_cast<int8_t*>(MMMalloc(memory::ui32GameCodeSize));
    memory::NewIgnoredRangesVersion();
}

void MMInitializeDeviceMemory() {}

void MMSetupMicroMemoryManager()
{
    EnsureInitialized();
    const int32_t staticSize = memory::GetIntSetting("MicroManagedSize", 0);
    const int32_t pageSize = memory::GetIntSetting("MicroManagedPageSize", 8192);
    const int32_t dynIncr = memory::GetIntSetting("MicroManagedDynIncr", 1);
    if (pageSize == 0)
    {
        return;
    }
    memory::Heap* heap = memory::Heap::mspCurrent;
    heap->EnableMicroMemoryManager(uint32_t(pageSize), dynIncr < 0 ? 0u : uint32_t(dynIncr));
    if (staticSize > 0)
    {
        heap->ReserveMicroMemory(uint32_t(staticSize));
    }
    static const unsigned long kSizes[] = {16,  32,  48,  64,  80,  96,  112, 128,
                                           160, 192, 224, 256, 304, 368, 544};
    for (unsigned long s : kSizes)
    {
        heap->MicroManageSize(s, true);
    }
}

namespace
{
// The whole allocation path, under the mutex.
__attribute__((noinline)) void* MMMallocFull(unsigned long size)
{
    EnsureInitialized();
    const bool locked = LockAllocatorIfThreaded();
    memory::Heap* heap = memory::Heap::mspCurrent;
    memory::MicroMemoryManager* m = heap->GetMicroMemoryManager();
    void* p;
    if (m == nullptr || size > 2048 || (p = m->AllocateIfServed(size)) == nullptr)
    {
        p = heap->InternalAllocate(size)->UserArea();
    }
    UnlockAllocatorIfLocked(locked);
    return p;
}

// A heap block of the current heap while the process has one thread. Out of line and with the
// caller's arguments, so that MMMalloc reaches it with a jump and keeps no frame of its own.
__attribute__((noinline)) void* MMMallocFromHeap(unsigned long size)
{
    return memory::Heap::mspCurrent->InternalAllocate(size)->UserArea();
}

// The whole free path, under the mutex for all but the ignored pointers.
__attribute__((noinline)) void MMFreeFull(void* p)
{
    if (IsIgnoredFree(p))
    {
        return;
    }
    const bool locked = LockAllocatorIfThreaded();
    memory::Heap* h = memory::Heap::mpMicroManagedHeap;
    memory::MicroMemoryManager* m = h != nullptr ? h->GetMicroMemoryManager() : nullptr;
    if (m != nullptr)
    {
        m->ReviewIgnoredRanges();
    }
    if (m == nullptr || !m->FreeIfOwned(p))
    {
        memory::MemoryChunk* c = ChunkOf(p);
        c->mpHeap->InternalFree(c);
    }
    UnlockAllocatorIfLocked(locked);
}
}  // namespace

// Fast paths while the process has one thread (so that no lock is needed): a small block from the page
// at the front of its class, the free of a small block whose page stays in use, and the free of a heap
// block whose address no page block can hold. Everything else takes the full path.
void* MMMalloc(unsigned long size)
{
    if (__builtin_expect(memory::gbBlockOwnersRecorded, false))
    {
        void* p = MMMallocFull(size);
        memory::RecordBlock(p, memory::tCurrentBlockOwner, size);
        return p;
    }
    memory::Heap* heap = memory::Heap::mspCurrent;  // null until MMInitialize has run
    if (heap != nullptr && !dtsystem::Mutex::IsShared())
    {
        memory::MicroMemoryManager* m = heap->GetMicroMemoryManager();
        memory::MemoryPage* page = m != nullptr && size <= 2048 ? m->ServedPage(size) : nullptr;
        if (page == nullptr)
        {
            return MMMallocFromHeap(size);
        }
        void* p = m->AllocateFast(page);
        if (p != nullptr)
        {
            return p;
        }
    }
    return MMMallocFull(size);
}

void* MMBackMalloc(unsigned long size)
{
    EnsureInitialized();
    LockAllocator();
    void* p = memory::Heap::mspCurrent->InternalBackAllocate(size)->UserArea();
    UnlockAllocator();
    if (memory::gbBlockOwnersRecorded)
    {
        memory::RecordBlock(p, memory::tCurrentBlockOwner, size);
    }
    return p;
}

// A block in a page is never where frees are ignored while the manager's ranges version is current,
// so the page's answer comes first and the range tests only for the rest.
void MMFree(void* p)
{
    if (__builtin_expect(memory::gbBlockOwnersRecorded, false))
    {
        memory::TakeBlock(p);
    }
    if (!dtsystem::Mutex::IsShared())
    {
        memory::Heap* h = memory::Heap::mpMicroManagedHeap;
        memory::MicroMemoryManager* m = h != nullptr ? h->GetMicroMemoryManager() : nullptr;
        using Micro = memory::MicroMemoryManager;
        const Micro::FastFree r =
            m != nullptr ? m->FreeFast(p, memory::guiIgnoredRangesVersion) : Micro::kNotMine;
        if (r == Micro::kFreed)
        {
            return;
        }
        if (r == Micro::kNotMine)
        {
            if (IsIgnoredFree(p))
            {
                return;
            }
            memory::MemoryChunk* c = ChunkOf(p);
            c->mpHeap->InternalFree(c);
            return;
        }
    }
    MMFreeFull(p);
}

void* MMRealloc(void* p, unsigned long size)
{
    EnsureInitialized();
    // Addresses inside load-unit memory or inside the logic buffer are not heap blocks.
    if (IsExcluded(p) || IsInLogicBuffer(p))
    {
        return nullptr;
    }
    if (p == nullptr)
    {
        return MMMalloc(size);
    }
    if (size == 0)
    {
        MMFree(p);
        return nullptr;
    }
    const memory::BlockOwner owner = memory::gbBlockOwnersRecorded ? memory::TakeBlock(p) : 0;
    LockAllocator();
    void* r;
    if (ManagerOwning(p) != nullptr)
    {
        r = memory::Heap::mspCurrent->InternalMicroReAllocate(p, size);
    }
    else
    {
        // The block is resized within the heap that its header names, whatever heap is current.
        memory::MemoryChunk* c = ChunkOf(p);
        r = c->mpHeap->InternalReAllocate(c, size)->UserArea();
    }
    UnlockAllocator();
    if (memory::gbBlockOwnersRecorded)
    {
        memory::RecordBlock(r, owner != 0 ? owner : memory::tCurrentBlockOwner, size);
    }
    return r;
}

uint32_t MMGetMaxAlloc()
{
    EnsureInitialized();
    return memory::Heap::mspCurrent->GetPeak();
}

uint32_t MMGetWorkMaxAlloc()
{
    EnsureInitialized();
    return memory::Heap::mspCurrent->GetAllocated();
}

uint32_t MMGetHeapSize()
{
    EnsureInitialized();
    return memory::Heap::mspCurrent->GetSize();
}

uint32_t MMGetFreeHeapSize()
{
    EnsureInitialized();
    return memory::Heap::mspCurrent->GetSize() - memory::Heap::mspCurrent->GetAllocated();
}

void MMDumpAllocations(const char* fileName)
{
    Report(fileName, &memory::Heap::OutputAllocations, &memory::Heap::DumpAllocations);
}

void MMDumpMemProfile(const char* fileName)
{
    Report(fileName, &memory::Heap::OutputMemProfile, &memory::Heap::DumpMemProfile);
}

bool MMAddAllocationSizeAssert(...)
{
    return true;
}
void MMClearAllocationSizeAsserts() {}
