#include "Libraries/Base/Memory/MicroMemoryManager.h"

#include <cstring>
#include <new>

#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Memory/MicroMemoryManagerInline.h"

namespace memory
{
namespace
{
constexpr uint32_t kPageDescriptorBytes = sizeof(MemoryPage);
constexpr uint32_t kMinPartialPage = 2048;
constexpr uint32_t kMaxPageSize = 32768;  // page sizes are kept in 16 bits

uint8_t* AlignUp32(void* p)
{
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 31) & ~uintptr_t(31));
}
uintptr_t AlignDown32(uintptr_t v)
{
    return v & ~uintptr_t(31);
}

// Sets a flag of the manager for the life of a scope.
struct FlagScope
{
    bool& flag;
    explicit FlagScope(bool& f) : flag(f) { flag = true; }
    ~FlagScope() { flag = false; }
};
}  // namespace

// ---------------------------------------------------------------------------------------------------
// Heap entries that configure the manager.

void Heap::EnableMicroMemoryManager(unsigned long pageSize, unsigned long pagesPerDynamicBlock)
{
    if (mpMicroMemoryManager != nullptr || pageSize == 0)
    {
        return;
    }
    HeapChange scope(this);
    // Built on the heap itself: the manager does not exist yet, so this cannot be served by it.
    void* p = InternalAllocate(sizeof(MicroMemoryManager))->UserArea();
    mpMicroMemoryManager = new (p) MicroMemoryManager(this, pageSize, pagesPerDynamicBlock);
    mpMicroManagedHeap = this;
}

void Heap::ReserveMicroMemory(unsigned long size)
{
    if (mpMicroMemoryManager == nullptr || size == 0)
    {
        return;
    }
    HeapChange scope(this);
    MemoryChunk* c = InternalBackAllocate(size);
    c->mszLabel = "Managed by MicroMemoryManager";
    c->muiFlags = (c->muiFlags & 0xFFFF) | MemoryChunk::kLabelled;  // line 0
    mpMicroMemoryManager->ManageStaticMemory(c->UserArea(), size);
}

void Heap::MicroManageSize(unsigned long size, bool managed)
{
    if (mpMicroMemoryManager != nullptr)
    {
        mpMicroMemoryManager->Manage(size, managed);
    }
}

// ---------------------------------------------------------------------------------------------------

MicroMemoryManager::MicroMemoryManager(Heap* heap, unsigned long pageSize, unsigned long pagesPerDynamicBlock)
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    mpHeap = heap;
    // Pages are addressed by shifting, so the page size is a power of two (the largest not above the
    // one asked for, at most 32 KB).
    if (pageSize > kMaxPageSize)
    {
        pageSize = kMaxPageSize;
    }
    uint32_t shift = 0;
    for (unsigned long s = pageSize; s > 1; s >>= 1)
    {
        ++shift;
    }
    muiPageShift = shift;
    muiTreeRoot = kNone;
    muiStaticBlocks = kNone;
    muiDynamicBlocks = kNone;
    muiEmptyBlocks = kNone;
    muiFreeDescriptors = 0xFFFFFFFF;
    for (uint16_t& e : maLookupCache)
    {
        e = kNone;
    }
    muiPagesPerDynamicBlock = uint32_t(pagesPerDynamicBlock);
    if (muiPagesPerDynamicBlock > 0xFFFF)
    {
        muiPagesPerDynamicBlock = 0xFFFF;
    }
}

void MicroMemoryManager::Manage(unsigned long size, bool managed)
{
    if (size == 0 || (size & 31) != 0 || size >= 2048 || size > GetPageSize())
    {
        return;
    }
    uint32_t i = uint32_t(size / 32);
    if (managed)
    {
        mui64ManagedClasses |= uint64_t(1) << i;
    }
    else
    {
        mui64ManagedClasses &= ~(uint64_t(1) << i);
        do
        {
            ++i;
        } while (i < kClassCount && (mui64ManagedClasses & (uint64_t(1) << i)) == 0);
        if (i >= kClassCount)
        {
            return;
        }
    }
    maClassOffsets[i] = 0;
    if (i > 0 && (mui64ManagedClasses & (uint64_t(1) << (i - 1))) == 0)
    {
        maClassOffsets[i - 1] = 1;
    }
}

void MicroMemoryManager::ManageStaticMemory(void* memory, unsigned long size)
{
    NewStaticMemoryPageBlock(memory, size);
}

void* MicroMemoryManager::InternalAllocate(unsigned long size)
{
    const uint32_t k = uint32_t(size / 32);
    if (mbBusy || k >= kClassCount)
    {
        return nullptr;
    }
    const uint32_t c = k + maClassOffsets[k];
    return c < kClassCount ? AllocateInClass(c) : nullptr;
}

MemoryPage* MicroMemoryManager::AllocPage(unsigned long blockSize)
{
    uint16_t* list;
    if (muiStaticBlocks != kNone)
    {
        list = &muiStaticBlocks;
    }
    else if (muiDynamicBlocks != kNone)
    {
        list = &muiDynamicBlocks;
    }
    else
    {
        if (muiEmptyBlocks == kNone)
        {
            if (NewDynMemoryPageBlock() == kNone)
            {
                return nullptr;
            }
            ++muiDynamicBlockCount;
        }
        const uint16_t b = muiEmptyBlocks;
        muiEmptyBlocks = mpBlocks[b].muiNext;
        --muiEmptyBlockCount;
        mpBlocks[b].muiNext = muiDynamicBlocks;
        muiDynamicBlocks = b;
        list = &muiDynamicBlocks;
    }
    const uint16_t b = *list;
    MemoryPageBlock& block = mpBlocks[b];
    MemoryPage* page = block.mpFirstFreePage;
    block.mpFirstFreePage = page->mpNext;
    if (++block.muiPagesInUse == block.muiPageCount)
    {
        *list = block.muiNext;
        block.muiNext = kNone;
    }
    const uint32_t units = uint32_t(blockSize / 32);
    const uint32_t capacity = page->muiPageSize / uint32_t(blockSize);
    page->muiUnits = uint16_t(units);
    page->muiCapacity = uint16_t(capacity);
    page->muiInUse = 0;
    // Each block holds the index of the one below it, so blocks go out from the page end downward.
    for (uint32_t i = 0; i < capacity; ++i)
    {
        *reinterpret_cast<uint16_t*>(page->mpStart + i * blockSize) = uint16_t(i == 0 ? kNone : i - 1);
    }
    page->muiFirstFree = uint16_t(capacity - 1);
    page->mpNext = mpClassPages[units];
    mpClassPages[units] = page;
    ++muiStatPagesInUse;
    muiStatPageEndWaste += page->muiPageSize - capacity * uint32_t(blockSize);
    return page;
}

void MicroMemoryManager::InternalFree(void* p)
{
    const uint16_t b = FindBlock(p);
    if (b != kNone)
    {
        FreeInBlock(b, p);
    }
}

void MicroMemoryManager::RemoveFromList(MemoryPageBlock* blocks, uint16_t& head, uint16_t block)
{
    for (uint16_t* link = &head; *link != kNone; link = &blocks[*link].muiNext)
    {
        if (*link == block)
        {
            *link = blocks[block].muiNext;
            blocks[block].muiNext = kNone;
            return;
        }
    }
}

void MicroMemoryManager::FreePage(MemoryPage* page)
{
    for (MemoryPage** link = &mpClassPages[page->muiUnits]; *link != nullptr; link = &(*link)->mpNext)
    {
        if (*link == page)
        {
            *link = page->mpNext;
            break;
        }
    }
    muiStatPageEndWaste -= page->muiPageSize - uint32_t(page->muiCapacity) * page->muiUnits * 32;
    page->muiUnits = 0;
    --muiStatPagesInUse;
    const uint16_t b = page->muiBlock;
    MemoryPageBlock& block = mpBlocks[b];
    if (block.muiPagesInUse == block.muiPageCount)
    {
        uint16_t& head = block.muiDynamic ? muiDynamicBlocks : muiStaticBlocks;
        block.muiNext = head;
        head = b;
    }
    page->mpNext = block.mpFirstFreePage;
    block.mpFirstFreePage = page;
    if (--block.muiPagesInUse == 0 && block.muiDynamic)
    {
        RemoveFromList(mpBlocks, muiDynamicBlocks, b);
        mpBlocks[b].muiNext = muiEmptyBlocks;
        muiEmptyBlocks = b;
        ++muiEmptyBlockCount;
        // Keep a reserve of 5 % of the blocks in use, rounded up; none when no block is in use.
        const uint32_t inUse = muiDynamicBlockCount - muiEmptyBlockCount;
        while (muiEmptyBlockCount > (5 * inUse + 99) / 100)
        {
            FreeDynMemoryPageBlock(muiEmptyBlocks);
            --muiEmptyBlockCount;
            --muiDynamicBlockCount;
        }
    }
}

uint16_t MicroMemoryManager::NewPageBlock()
{
    if (muiFreeDescriptors == 0xFFFFFFFF)
    {
        const uint32_t old = muiDescriptorCapacity;
        uint32_t grown = old == 0 ? 32 : old * 2;
        if (grown > kNone)
        {
            grown = kNone;  // index kNone itself means none
        }
        if (grown <= old)
        {
            return kNone;
        }
        {
            HeapChange scope(mpHeap);
            FlagScope busy(mbBusy);
            mpBlocks = static_cast<MemoryPageBlock*>(MMRealloc(mpBlocks, grown * sizeof(MemoryPageBlock)));
        }
        muiStatBookkeepingBytes += (grown - old) * uint32_t(sizeof(MemoryPageBlock));
        for (uint32_t i = old; i < grown; ++i)
        {
            mpBlocks[i].muiNext = uint16_t(i + 1 < grown ? i + 1 : kNone);
        }
        muiFreeDescriptors = old;
        muiDescriptorCapacity = grown;
    }
    const uint16_t b = uint16_t(muiFreeDescriptors);
    muiFreeDescriptors = mpBlocks[b].muiNext == kNone ? 0xFFFFFFFF : mpBlocks[b].muiNext;
    MemoryPageBlock& block = mpBlocks[b];
    std::memset(static_cast<void*>(&block), 0, sizeof(block));
    block.muiNext = kNone;
    block.muiLeft = kNone;
    block.muiRight = kNone;
    block.miBalance = 1;
    return b;
}

void MicroMemoryManager::ReleaseDescriptor(uint16_t b)
{
    mpBlocks[b].muiNext = muiFreeDescriptors == 0xFFFFFFFF ? kNone : uint16_t(muiFreeDescriptors);
    muiFreeDescriptors = b;
}

uint16_t MicroMemoryManager::NewDynMemoryPageBlock()
{
    if (muiPagesPerDynamicBlock == 0)
    {
        return kNone;
    }
    const uint16_t b = NewPageBlock();
    if (b == kNone)
    {
        return kNone;
    }
    const uint32_t n = muiPagesPerDynamicBlock;
    const uint32_t pageSize = GetPageSize();
    const uint32_t bytes = n * pageSize + n * kPageDescriptorBytes;
    uint8_t* memory;
    {
        HeapChange scope(mpHeap);
        FlagScope busy(mbBusy);
        memory = static_cast<uint8_t*>(MMMalloc(bytes));
    }
    MemoryPageBlock& block = mpBlocks[b];
    block.mpStart = memory;
    block.mpEnd = memory + n * pageSize;
    block.mpPages = reinterpret_cast<MemoryPage*>(block.mpEnd);
    block.muiPageCount = uint16_t(n);
    block.muiDynamic = 1;
    for (uint32_t i = 0; i < n; ++i)
    {
        MemoryPage& page = block.mpPages[i];
        page.mpStart = memory + i * pageSize;
        page.muiCapacity = 0;
        page.muiFirstFree = kNone;
        page.muiInUse = 0;
        page.muiUnits = 0;
        page.mpNext = i + 1 < n ? &block.mpPages[i + 1] : nullptr;
        page.muiBlock = b;
        page.muiPageSize = uint16_t(pageSize);
    }
    block.mpFirstFreePage = &block.mpPages[0];
    muiTotalPages += n;
    muiStatHeapBytes += bytes;
    PageBlockInsert(b);
    mpBlocks[b].muiNext = muiEmptyBlocks;
    muiEmptyBlocks = b;
    ++muiEmptyBlockCount;
    return b;
}

void MicroMemoryManager::FreeDynMemoryPageBlock(uint16_t b)
{
    RemoveFromList(mpBlocks, muiEmptyBlocks, b);
    PageBlockRemove(b);
    MemoryPageBlock& block = mpBlocks[b];
    muiTotalPages -= block.muiPageCount;
    muiStatHeapBytes -= uint32_t(block.muiPageCount) * (GetPageSize() + kPageDescriptorBytes);
    {
        HeapChange scope(mpHeap);
        FlagScope freeing(mbFreeing);
        MMFree(block.mpStart);
    }
    block.mpStart = nullptr;  // so that a lookup-cache entry naming it can no longer match
    block.mpEnd = nullptr;
    ReleaseDescriptor(b);
}

uint16_t MicroMemoryManager::NewStaticMemoryPageBlock(void* memory, unsigned long size)
{
    const uint32_t pageSize = GetPageSize();
    uint8_t* start = AlignUp32(memory);
    const uintptr_t limit = AlignDown32(reinterpret_cast<uintptr_t>(start) + size);
    if (pageSize == 0 || limit <= reinterpret_cast<uintptr_t>(start))
    {
        return kNone;
    }
    const uint32_t whole = uint32_t(limit - reinterpret_cast<uintptr_t>(start)) / pageSize;
    const uintptr_t room = (whole + 1) * kPageDescriptorBytes;
    if (limit < reinterpret_cast<uintptr_t>(start) + room)
    {
        return kNone;
    }
    const uintptr_t areaEnd = AlignDown32(limit - room);
    const uint32_t area = uint32_t(areaEnd - reinterpret_cast<uintptr_t>(start));
    uint32_t count = area / pageSize;
    const uint32_t rest = uint32_t(AlignDown32(area - count * pageSize));
    const bool partial = rest >= kMinPartialPage;
    if (count + (partial ? 1 : 0) == 0 || count + (partial ? 1 : 0) > 0xFFFF)
    {
        return kNone;
    }
    const uint16_t b = NewPageBlock();
    if (b == kNone)
    {
        return kNone;
    }
    MemoryPageBlock& block = mpBlocks[b];
    block.mpStart = start;
    block.mpEnd = reinterpret_cast<uint8_t*>(areaEnd);
    block.mpPages = reinterpret_cast<MemoryPage*>(areaEnd);
    const uint32_t pages = count + (partial ? 1 : 0);
    block.muiPageCount = uint16_t(pages);
    block.muiDynamic = 0;
    for (uint32_t i = 0; i < pages; ++i)
    {
        MemoryPage& page = block.mpPages[i];
        page.mpStart = start + i * pageSize;
        page.muiCapacity = 0;
        page.muiFirstFree = kNone;
        page.muiInUse = 0;
        page.muiUnits = 0;
        page.mpNext = i + 1 < pages ? &block.mpPages[i + 1] : nullptr;
        page.muiBlock = b;
        page.muiPageSize = uint16_t(i < count ? pageSize : rest);
    }
    block.mpFirstFreePage = &block.mpPages[0];
    muiTotalPages += pages;
    muiStatHeapBytes += uint32_t(size);
    PageBlockInsert(b);
    block.muiNext = muiStaticBlocks;
    muiStaticBlocks = b;
    return b;
}

bool MicroMemoryManager::IsFrom(void* p) const
{
    return !mbFreeing && FindBlock(p) != kNone;
}

unsigned long MicroMemoryManager::GetSizeOf(void* p) const
{
    const uint16_t b = FindBlock(p);
    if (b == kNone)
    {
        return 0;
    }
    const MemoryPageBlock& block = mpBlocks[b];
    const MemoryPage& page =
        block.mpPages[uint32_t(static_cast<uint8_t*>(p) - block.mpStart) >> muiPageShift];
    return uint32_t(page.muiUnits) * 32;
}

unsigned long MicroMemoryManager::GetAllocationsOfSize(unsigned long size) const
{
    if (size == 0 || (size & 31) != 0 || size >= 2048)
    {
        return 0;
    }
    unsigned long n = 0;
    for (const MemoryPage* page = mpClassPages[size / 32]; page != nullptr; page = page->mpNext)
    {
        n += page->muiInUse;
    }
    return n;
}

bool MicroMemoryManager::PageFreeListIntegrityCheck(const MemoryPage* page) const
{
    const uint32_t capacity = page->muiCapacity;
    const bool partlyUsed = page->muiInUse < capacity && page->muiFirstFree < capacity;
    const bool full = page->muiInUse == capacity && page->muiFirstFree == kNone;
    if (!partlyUsed && !full)
    {
        return false;
    }
    const uint32_t bytes = uint32_t(page->muiUnits) * 32;
    const uint32_t expected = capacity - page->muiInUse;
    uint32_t visited = 0;
    for (uint32_t i = page->muiFirstFree; i != kNone;)
    {
        if (i >= capacity || ++visited > expected)
        {
            return false;
        }
        i = *reinterpret_cast<const uint16_t*>(page->mpStart + i * bytes);
    }
    return visited == expected;
}

bool MicroMemoryManager::FreeListIntegrityCheck() const
{
    for (uint32_t c = 1; c < kClassCount; ++c)
    {
        for (const MemoryPage* page = mpClassPages[c]; page != nullptr; page = page->mpNext)
        {
            if (!PageFreeListIntegrityCheck(page))
            {
                return false;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Tree of blocks.

void MicroMemoryManager::UpdateHeight(uint16_t n)
{
    const int l = Height(mpBlocks[n].muiLeft);
    const int r = Height(mpBlocks[n].muiRight);
    mpBlocks[n].miBalance = int16_t((l > r ? l : r) + 1);
}

uint16_t MicroMemoryManager::RotateLeft(uint16_t n)
{
    const uint16_t r = mpBlocks[n].muiRight;
    mpBlocks[n].muiRight = mpBlocks[r].muiLeft;
    mpBlocks[r].muiLeft = n;
    UpdateHeight(n);
    UpdateHeight(r);
    return r;
}

uint16_t MicroMemoryManager::RotateRight(uint16_t n)
{
    const uint16_t l = mpBlocks[n].muiLeft;
    mpBlocks[n].muiLeft = mpBlocks[l].muiRight;
    mpBlocks[l].muiRight = n;
    UpdateHeight(n);
    UpdateHeight(l);
    return l;
}

uint16_t MicroMemoryManager::Rebalance(uint16_t n)
{
    UpdateHeight(n);
    const int balance = Height(mpBlocks[n].muiLeft) - Height(mpBlocks[n].muiRight);
    if (balance > 1)
    {
        const uint16_t l = mpBlocks[n].muiLeft;
        if (Height(mpBlocks[l].muiLeft) < Height(mpBlocks[l].muiRight))
        {
            mpBlocks[n].muiLeft = RotateLeft(l);
        }
        return RotateRight(n);
    }
    if (balance < -1)
    {
        const uint16_t r = mpBlocks[n].muiRight;
        if (Height(mpBlocks[r].muiRight) < Height(mpBlocks[r].muiLeft))
        {
            mpBlocks[n].muiRight = RotateRight(r);
        }
        return RotateLeft(n);
    }
    return n;
}

uint16_t MicroMemoryManager::InsertAt(uint16_t root, uint16_t b)
{
    if (root == kNone)
    {
        mpBlocks[b].muiLeft = kNone;
        mpBlocks[b].muiRight = kNone;
        mpBlocks[b].miBalance = 1;
        return b;
    }
    if (mpBlocks[b].mpStart < mpBlocks[root].mpStart)
    {
        mpBlocks[root].muiLeft = InsertAt(mpBlocks[root].muiLeft, b);
    }
    else
    {
        mpBlocks[root].muiRight = InsertAt(mpBlocks[root].muiRight, b);
    }
    return Rebalance(root);
}

uint16_t MicroMemoryManager::PageBlockRemoveLeftMost(uint16_t root, uint16_t& leftMost)
{
    if (mpBlocks[root].muiLeft == kNone)
    {
        leftMost = root;
        return mpBlocks[root].muiRight;
    }
    mpBlocks[root].muiLeft = PageBlockRemoveLeftMost(mpBlocks[root].muiLeft, leftMost);
    return Rebalance(root);
}

uint16_t MicroMemoryManager::RemoveAt(uint16_t root, uint16_t b)
{
    if (root == kNone)
    {
        return kNone;
    }
    if (root != b)
    {
        if (mpBlocks[b].mpStart < mpBlocks[root].mpStart)
        {
            mpBlocks[root].muiLeft = RemoveAt(mpBlocks[root].muiLeft, b);
        }
        else
        {
            mpBlocks[root].muiRight = RemoveAt(mpBlocks[root].muiRight, b);
        }
        return Rebalance(root);
    }
    const uint16_t l = mpBlocks[root].muiLeft;
    const uint16_t r = mpBlocks[root].muiRight;
    if (l == kNone)
    {
        return r;
    }
    if (r == kNone)
    {
        return l;
    }
    uint16_t successor = kNone;
    const uint16_t rest = PageBlockRemoveLeftMost(r, successor);
    mpBlocks[successor].muiLeft = l;
    mpBlocks[successor].muiRight = rest;
    return Rebalance(successor);
}

void MicroMemoryManager::PageBlockInsert(uint16_t b)
{
    muiTreeRoot = InsertAt(muiTreeRoot, b);
}
void MicroMemoryManager::PageBlockRemove(uint16_t b)
{
    muiTreeRoot = RemoveAt(muiTreeRoot, b);
}
}  // namespace memory
