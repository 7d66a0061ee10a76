/*
 * Serves small allocations from pages that are each cut into equal blocks of a multiple of 32
 * bytes. Pages come in page blocks, either carved from memory reserved up front or taken from the
 * heap on demand; AllocPage hands a page to a size class and FreePage takes it back. To tell which
 * page block holds an address, each page block is entered in a table of page-sized heap frames, in
 * an AVL tree, or in both. Page blocks are named by 16-bit index, not by pointer, because their
 * descriptor array moves when it grows.
 */
#include "Libraries/Base/Memory/MicroMemoryManager.h"

#include <cstring>
#include <new>

#include "Libraries/Base/Memory/MMAlign.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Memory/MMPoison.h"
#include "Libraries/Base/Memory/MicroMemoryManagerInline.h"

namespace memory
{
namespace
{
constexpr uint32_t kPageDescriptorBytes = sizeof(MemoryPage);
// A remainder of this size holds at least one block of whatever class it is given, as the largest
// class is 2016 bytes.
constexpr uint32_t kMinPartialPage = 2048;
constexpr uint32_t kMaxPageSize = 32768;  // page sizes are kept in 16 bits

uintptr_t AlignDown32(uintptr_t v)
{
    return v & ~uintptr_t(31);
}

// Lays out the block's pages from its start, all unused and chained as its free pages; the last page
// holds lastPageSize bytes.
void ChainFreePages(MemoryPageBlock& block, uint16_t b, uint32_t pages, uint32_t pageSize,
                    uint32_t lastPageSize)
{
    for (uint32_t i = 0; i < pages; ++i)
    {
        // The page descriptors lie in the page block's own memory, behind the pages. Zero units
        // mean that the page belongs to no class, which is why GetSizeOf answers 0 for an unused
        // page.
        MemoryPage& page = block.mpPages[i];
        page.mpStart = block.mpStart + i * pageSize;
        page.muiCapacity = 0;
        page.muiFirstFree = MicroMemoryManager::kNone;
        page.muiInUse = 0;
        page.muiUnits = 0;
        page.mpNext = i + 1 < pages ? &block.mpPages[i + 1] : nullptr;
        page.muiBlock = b;
        page.muiPageSize = uint16_t(i + 1 < pages ? pageSize : lastPageSize);
    }
    block.mpFirstFreePage = &block.mpPages[0];
}

// Sets a flag of the manager for the life of a scope.
struct FlagScope
{
    // The flag ends false whatever it was before, so scopes on the same flag must not nest: the
    // inner one's end would clear it too early.
    bool& flag;
    explicit FlagScope(bool& f) : flag(f) { flag = true; }
    ~FlagScope() { flag = false; }
};
}  // namespace

// ---------------------------------------------------------------------------------------------------
// Heap entries that configure the manager.

void Heap::EnableMicroMemoryManager(unsigned long pageSize, unsigned long pagesPerDynamicBlock)
{
    // A second call, or a page size of zero, leaves the heap as it is, so the first configuration
    // stands.
    if (mpMicroMemoryManager != nullptr || pageSize == 0)
    {
        return;
    }
    HeapChange scope(this);
    // Built on the heap itself: the manager does not exist yet, so this cannot be served by it.
    void* p = InternalAllocate(sizeof(MicroMemoryManager))->UserArea();
    // The constructor carves its frame table from this heap before the assignment takes place, so
    // that allocation too finds no manager attached.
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
    // Zero is the right start for the class tables, flags and counters, but it is a valid page
    // block index. The list heads and the tree root are therefore set to kNone afterwards.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    mpHeap = heap;
    // Pages are addressed by shifting, so the page size is a power of two (the largest not above the
    // one asked for, at most 32 KB).
    if (pageSize > kMaxPageSize)
    {
        pageSize = kMaxPageSize;
    }
    // Counts how often the size can be halved: 8192 gives 13, and 5000 gives 12, that is 4096-byte
    // pages.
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
    // This head is 32 bits wide and has its own empty mark, while the links between descriptors
    // are 16 bits and end in kNone. NewPageBlock and ReleaseDescriptor translate between the two.
    muiFreeDescriptors = 0xFFFFFFFF;
    muiRangesReviewed = guiIgnoredRangesVersion;  // no block yet, so none meets them
    muiRangesClear = guiIgnoredRangesVersion;
    SetUpFrames();
    muiPagesPerDynamicBlock = uint32_t(pagesPerDynamicBlock);
    // A page block keeps its page count in 16 bits.
    if (muiPagesPerDynamicBlock > 0xFFFF)
    {
        muiPagesPerDynamicBlock = 0xFFFF;
    }
}

// One frame per page-sized piece of the owning heap, the whole heap covered (its page blocks come from
// it). Pages below 4 KB would make the table too large for its use: then the tree answers alone.
// Frames are counted from the heap's start, not from an address that is a multiple of the page size:
// the table's size, and so the heap's layout, must not depend on where the heap's memory lies.
void MicroMemoryManager::SetUpFrames()
{
    constexpr uint32_t kMinFrameShift = 12;
    const uintptr_t base = reinterpret_cast<uintptr_t>(mpHeap->GetBase());
    const uint32_t size = mpHeap->GetSize();
    if (muiPageShift < kMinFrameShift || size == 0)
    {
        return;
    }
    // Rounds up, so a partial piece at the heap's end gets a frame as well: 4 MB with 8 KB pages
    // gives 512 frames, one byte more gives 513.
    const uint32_t count = ((size - 1) >> muiPageShift) + 1;
    const uint32_t bytes = count * uint32_t(sizeof(PageFrame));
    // Carved from the heap itself, as the manager was: the manager cannot serve its own bookkeeping.
    mpFrames = static_cast<PageFrame*>(mpHeap->InternalAllocate(bytes)->UserArea());
    muiStatBookkeepingBytes += bytes;
    const uint16_t frameSize = uint16_t(uint32_t(1) << muiPageShift);
    for (uint32_t f = 0; f < count; ++f)
    {
        // An empty frame has its low part ending at 0 and its high part starting at the frame
        // size, so no offset falls into either. RemoveFromFrames restores the same values.
        mpFrames[f] = PageFrame{nullptr, nullptr, 0, frameSize, 0};
    }
    muiFrameBase = base;
    muiFrameCount = count;
    muiFrameMask = (uint32_t(1) << muiPageShift) - 1;
}

// Turns a class on or off and keeps the offsets that let a size borrow the class one unit above
// it. With 64 and 96 managed, switching 64 off sets the offset of unit count 2 to 1, so 64-byte
// requests go to the 96-byte class. With 128 as the next managed class they go to none, since an
// offset reaches one class at most.
void MicroMemoryManager::Manage(unsigned long size, bool managed)
{
    // The class index has to fit the 64-bit mask, which gives indices 1 to 63, and a page has to
    // hold at least one block of the class.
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
        // Finds the next managed class above the one switched off, as that class may now have to
        // serve the size below it.
        do
        {
            ++i;
        } while (i < kClassCount && (mui64ManagedClasses & (uint64_t(1) << i)) == 0);
        if (i >= kClassCount)
        {
            // With no managed class above, the offsets can stay as they are: the refresh checks
            // the mask and turns entries that point to an unmanaged class into 0.
            RefreshServedClasses();
            return;
        }
    }
    maClassOffsets[i] = 0;
    if (i > 0 && (mui64ManagedClasses & (uint64_t(1) << (i - 1))) == 0)
    {
        maClassOffsets[i - 1] = 1;
    }
    RefreshServedClasses();
}

// Front page of a served class that has no pages. It has no free block, just like a full page,
// while a null front means that the class is not served at all. All managers share it, so nothing
// may be written to it.
MemoryPage MicroMemoryManager::msNoRoom = {nullptr, 0, kNone, 0, 0, nullptr, kNone, 0};

// Rebuilds the lookup from unit count to class and front page out of the mask, the offsets and the
// page lists. It has to run after a change to the mask or the offsets, or the lookup would keep
// serving by the old setting.
void MicroMemoryManager::RefreshServedClasses()
{
    // The tables have one entry more than there are classes. The last one is given class 0 here,
    // which means not served; class 0 itself can't be managed, so the value is free for this.
    for (uint32_t k = 0; k <= kClassCount; ++k)
    {
        const uint32_t c = k < kClassCount ? k + maClassOffsets[k] : kClassCount;
        maServedClass[k] =
            uint8_t(c < kClassCount && (mui64ManagedClasses & (uint64_t(1) << c)) != 0 ? c : 0);
        MemoryPage* front = maServedClass[k] != 0 ? mpClassPages[maServedClass[k]] : nullptr;
        mpServedPages[k] = maServedClass[k] == 0 ? nullptr : front != nullptr ? front : &msNoRoom;
    }
}

// Changes the head of a class's page list together with the copies of it in mpServedPages. A head
// changed without this call would leave those copies pointing to a page that is no longer first,
// or no longer in the class.
void MicroMemoryManager::SetClassFront(uint32_t c, MemoryPage* page)
{
    mpClassPages[c] = page;
    // A class serves its own unit count and at most the one below it.
    for (uint32_t k = c > 0 ? c - 1 : 0; k <= c; ++k)
    {
        if (maServedClass[k] == c && c != 0)
        {
            mpServedPages[k] = page != nullptr ? page : &msNoRoom;
        }
    }
}

void MicroMemoryManager::ManageStaticMemory(void* memory, unsigned long size)
{
    NewStaticMemoryPageBlock(memory, size);
}

void* MicroMemoryManager::InternalAllocate(unsigned long size)
{
    // The size has to be a multiple of 32 already: 40 would divide to 1, a unit too small for it.
    const uint32_t k = uint32_t(size / 32);
    // While the manager fetches memory for itself mbBusy is set, and the null result keeps such a
    // request from being served by the manager it is meant for.
    if (mbBusy || k >= kClassCount)
    {
        return nullptr;
    }
    const uint32_t c = k + maClassOffsets[k];
    return c < kClassCount ? AllocateInClass(c) : nullptr;
}

// Takes a free page, cuts it into blocks of blockSize and puts it at the front of its class.
// Returns null when a new page block is needed and can't be had. blockSize has to be a nonzero
// multiple of 32 that fits in the page.
MemoryPage* MicroMemoryManager::AllocPage(unsigned long blockSize)
{
    uint16_t* list;
    // Reserved memory is used first, then dynamic page blocks that already have a page in use,
    // then empty ones. This packs pages together, so that other page blocks can become empty and
    // go back to the heap.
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
            // NewDynMemoryPageBlock has put the new page block on the empty list and counted it
            // there; the total of dynamic page blocks is kept by this method and FreePage.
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
    // The reference may be taken only now, as creating a page block can move the descriptor array.
    MemoryPageBlock& block = mpBlocks[b];
    MemoryPage* page = block.mpFirstFreePage;
    block.mpFirstFreePage = page->mpNext;
    // A page block whose last free page is taken leaves its list. The static and dynamic lists
    // thus hold just page blocks with a free page, and the head can be used without a search.
    if (++block.muiPagesInUse == block.muiPageCount)
    {
        *list = block.muiNext;
        block.muiNext = kNone;
    }
    const uint32_t units = uint32_t(blockSize / 32);
    // An 8192-byte page holds 85 blocks of 96 bytes, and the 32 bytes left over count as page-end
    // waste.
    const uint32_t capacity = page->muiPageSize / uint32_t(blockSize);
    page->muiUnits = uint16_t(units);
    page->muiCapacity = uint16_t(capacity);
    page->muiInUse = 0;
    // Each block holds the index of the one below it, so blocks go out from the page end downward.
    // The page's blocks are free, so poisoned in the sanitizer build.
    const uint32_t bs = uint32_t(blockSize);
    StoreFreeLink<uint16_t>(page->mpStart, kNone);
    uint8_t* q = page->mpStart + bs;
    uint32_t link = 0;
    // Each round writes eight links and needs block link + 8 to exist. With 85 blocks, block 0 is
    // written above, ten rounds here cover blocks 1 to 80, and the loop below does 81 to 84.
    for (; link + 8 < capacity; link += 8, q += 8 * bs)
    {
        StoreFreeLink<uint16_t>(q, uint16_t(link));
        StoreFreeLink<uint16_t>(q + bs, uint16_t(link + 1));
        StoreFreeLink<uint16_t>(q + 2 * bs, uint16_t(link + 2));
        StoreFreeLink<uint16_t>(q + 3 * bs, uint16_t(link + 3));
        StoreFreeLink<uint16_t>(q + 4 * bs, uint16_t(link + 4));
        StoreFreeLink<uint16_t>(q + 5 * bs, uint16_t(link + 5));
        StoreFreeLink<uint16_t>(q + 6 * bs, uint16_t(link + 6));
        StoreFreeLink<uint16_t>(q + 7 * bs, uint16_t(link + 7));
    }
    for (; link + 1 < capacity; ++link, q += bs)
    {
        StoreFreeLink<uint16_t>(q, uint16_t(link));
    }
    page->muiFirstFree = uint16_t(capacity - 1);
    page->mpNext = mpClassPages[units];
    SetClassFront(units, page);
    ++muiStatPagesInUse;
    muiStatPageEndWaste += page->muiPageSize - capacity * uint32_t(blockSize);
    muiStatSlotsInPages += capacity;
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

// The walk keeps the address of the link rather than of the element, so removing the head needs no
// case of its own. A page block that is not in the list changes nothing.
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

// Takes the page out of its class and gives it back to its page block, which may in turn go back
// to the heap. The page's blocks are not looked at, so none of them may be in use any more.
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
    // The unlinking above may have changed the list head directly, so the served fronts are
    // brought in line with it.
    SetClassFront(page->muiUnits, mpClassPages[page->muiUnits]);
    // The sums undo what AllocPage added and need the unit count, so muiUnits is cleared after
    // them.
    muiStatPageEndWaste -= page->muiPageSize - uint32_t(page->muiCapacity) * page->muiUnits * 32;
    muiStatSlotsInPages -= page->muiCapacity;
    page->muiUnits = 0;
    --muiStatPagesInUse;
    const uint16_t b = page->muiBlock;
    MemoryPageBlock& block = mpBlocks[b];
    // A full page block is on no list, so it joins one again before its count falls. This holds
    // for a page block of a single page too: it joins the dynamic list here and moves to the empty
    // list just below.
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

// Returns a cleared descriptor, or kNone when the indices are used up. Growing may move the array,
// so a caller must not keep a pointer or reference into mpBlocks across this call; indices stay
// valid, and so do the page descriptors, which live elsewhere.
uint16_t MicroMemoryManager::NewPageBlock()
{
    if (muiFreeDescriptors == 0xFFFFFFFF)
    {
        const uint32_t old = muiDescriptorCapacity;
        // The array starts with 32 descriptors and doubles. At the largest size the capped value
        // no longer exceeds the old one, and the call fails below.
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
            // The array's memory must come from the heap: a request served by the manager could
            // need a new page block while the descriptors are being moved.
            FlagScope busy(mbBusy);
            mpBlocks = static_cast<MemoryPageBlock*>(MMRealloc(mpBlocks, grown * sizeof(MemoryPageBlock)));
        }
        muiStatBookkeepingBytes += (grown - old) * uint32_t(sizeof(MemoryPageBlock));
        for (uint32_t i = old; i < grown; ++i)
        {
            // A null start marks a descriptor as not live for the methods that scan the whole
            // array.
            mpBlocks[i].mpStart = nullptr;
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
    block.miBalance = 0;
    return b;
}

// Puts the descriptor at the head of the free chain. The caller has to clear mpStart, or the scans
// of the array would still take it for a live page block.
void MicroMemoryManager::ReleaseDescriptor(uint16_t b)
{
    mpBlocks[b].muiNext = muiFreeDescriptors == 0xFFFFFFFF ? kNone : uint16_t(muiFreeDescriptors);
    muiFreeDescriptors = b;
}

uint16_t MicroMemoryManager::NewDynMemoryPageBlock()
{
    // With no pages per dynamic page block the manager is limited to its reserved memory.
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
    // One allocation holds the pages and then their descriptors. mpEnd is set between the two, so
    // an address among the descriptors is not taken for one in a page.
    const uint32_t bytes = n * pageSize + n * kPageDescriptorBytes;
    uint8_t* memory;
    {
        // What MMMalloc would do while the manager is busy (serve from the heap), without its detour
        // through the manager. The caller holds the allocator mutex and the heap is named, so no
        // HeapChange is needed: a block's life stays cheap when the reserve makes blocks come and go.
        FlagScope busy(mbBusy);
        memory = static_cast<uint8_t*>(mpHeap->InternalAllocate(bytes)->UserArea());
    }
    MemoryPageBlock& block = mpBlocks[b];
    block.mpStart = memory;
    block.mpEnd = memory + n * pageSize;
    block.mpPages = reinterpret_cast<MemoryPage*>(block.mpEnd);
    block.muiPageCount = uint16_t(n);
    block.muiDynamic = 1;
    ChainFreePages(block, b, n, pageSize, pageSize);
    PoisonUnowned(block.mpStart, n * pageSize);  // no page is in use yet
    muiTotalPages += n;
    muiStatHeapBytes += bytes;
    // Registration reads each page's start and size, so the pages have to be laid out before it.
    Register(b);
    mpBlocks[b].muiNext = muiEmptyBlocks;
    muiEmptyBlocks = b;
    ++muiEmptyBlockCount;
    return b;
}

// Gives an empty page block back to the heap. The caller lowers the two page block counts.
void MicroMemoryManager::FreeDynMemoryPageBlock(uint16_t b)
{
    RemoveFromList(mpBlocks, muiEmptyBlocks, b);
    // This has to come before the memory is freed, since it reads the page descriptors that lie
    // inside that memory.
    Unregister(b);
    MemoryPageBlock& block = mpBlocks[b];
    muiTotalPages -= block.muiPageCount;
    muiStatHeapBytes -= uint32_t(block.muiPageCount) * (GetPageSize() + kPageDescriptorBytes);
    {
        // What MMFree does while the freeing flag is set: the block goes to the heap that holds it (no
        // HeapChange, as above).
        FlagScope freeing(mbFreeing);
        // The heap frees by chunk, and the chunk's header lies in the 32 bytes in front of the
        // user area, where the pages start.
        MemoryChunk* chunk = reinterpret_cast<MemoryChunk*>(block.mpStart - 32);
        mpHeap->InternalFree(chunk);
    }
    block.mpStart = nullptr;
    block.mpEnd = nullptr;
    ReleaseDescriptor(b);
}

// Lays pages from the start of the given memory and their descriptors behind them. Memory too
// small for the descriptors and one page gives kNone and stays unmanaged.
uint16_t MicroMemoryManager::NewStaticMemoryPageBlock(void* memory, unsigned long size)
{
    const uint32_t pageSize = GetPageSize();
    uint8_t* start = RoundUp32(static_cast<uint8_t*>(memory));
    const uintptr_t limit = AlignDown32(reinterpret_cast<uintptr_t>(start) + size);
    if (pageSize == 0 || limit <= reinterpret_cast<uintptr_t>(start))
    {
        return kNone;
    }
    // Room is set aside for as many pages as would fit without descriptors, plus one for a short
    // last page. Suppose 20000 bytes, 8192-byte pages and 32-byte descriptors: two whole pages
    // fit, three descriptors take 96 bytes, and 19904 remain. That gives two whole pages and a
    // last one of 3520 bytes.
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
    ChainFreePages(block, b, pages, pageSize, partial ? rest : pageSize);
    PoisonUnowned(block.mpStart, area);  // no page is in use yet
    muiTotalPages += pages;
    muiStatHeapBytes += uint32_t(size);
    Register(b);
    block.muiNext = muiStaticBlocks;
    muiStaticBlocks = b;
    return b;
}

// Answers false while a page block is being given back, so that its memory is treated as the
// heap's and not as a block of the manager.
bool MicroMemoryManager::IsFrom(void* p) const
{
    return !mbFreeing && FindBlock(p) != kNone;
}

// Works for an address anywhere in a page, not just at a block's start. A shift finds the page
// because every page but the last has the full page size.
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

// Counts blocks that are free in pages held by a class. A page with 5 of its 85 blocks of 96 bytes
// in use adds 7680; unused pages and page-end waste are left out.
uint32_t MicroMemoryManager::GetFreeBytesInPagesInUse() const
{
    uint32_t bytes = 0;
    for (uint32_t c = 1; c < kClassCount; ++c)
    {
        for (const MemoryPage* page = mpClassPages[c]; page != nullptr; page = page->mpNext)
        {
            bytes += uint32_t(page->muiCapacity - page->muiInUse) * c * 32;
        }
    }
    return bytes;
}

uint32_t MicroMemoryManager::GetBlocksAllocated() const
{
    uint32_t blocks = 0;
    for (uint32_t c = 1; c < kClassCount; ++c)
    {
        blocks += uint32_t(GetAllocationsOfSize(c * 32));
    }
    return blocks;
}

uint32_t MicroMemoryManager::GetBytesAllocated() const
{
    uint32_t bytes = 0;
    for (uint32_t c = 1; c < kClassCount; ++c)
    {
        bytes += uint32_t(GetAllocationsOfSize(c * 32)) * c * 32;
    }
    return bytes;
}

// A page is either full with no first free block, or has free blocks and a first one within range.
// The chain is then followed and must have exactly capacity minus in-use entries.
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
        // The index is checked before it is used to form an address, and the count stops a chain
        // that loops.
        if (i >= capacity || ++visited > expected)
        {
            return false;
        }
        i = LoadFreeLink<uint16_t>(page->mpStart + i * bytes);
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
// Tree of blocks: AVL by start address, balance factors in the descriptors, walked without recursion.

void MicroMemoryManager::SetChild(const TreePath& path, uint32_t level, uint16_t child)
{
    if (level == 0)
    {
        muiTreeRoot = child;
    }
    else if (path.maLeft[level - 1])
    {
        mpBlocks[path.maNodes[level - 1]].muiLeft = child;
    }
    else
    {
        mpBlocks[path.maNodes[level - 1]].muiRight = child;
    }
}

// Restores the balance of a node whose subtrees differ by two in height, and returns the node that
// now tops the subtree. The caller has to hang that node in place of n. shrunk tells whether the
// subtree became lower, which decides whether a removal has to climb on.
uint16_t MicroMemoryManager::Rotate(uint16_t n, bool& shrunk)
{
    MemoryPageBlock* t = mpBlocks;
    const int16_t side = t[n].miBalance > 0 ? 1 : -1;  // 1: the left subtree is the taller
    const uint16_t c = side > 0 ? t[n].muiLeft : t[n].muiRight;
    if (t[c].miBalance * side >= 0)
    {
        // Single rotation: the taller child rises.
        if (side > 0)
        {
            t[n].muiLeft = t[c].muiRight;
            t[c].muiRight = n;
        }
        else
        {
            t[n].muiRight = t[c].muiLeft;
            t[c].muiLeft = n;
        }
        // An even child occurs in removals, not in insertions. The subtree then keeps its height,
        // and both nodes end one off balance, to opposite sides.
        if (t[c].miBalance == 0)
        {
            t[n].miBalance = side;
            t[c].miBalance = int16_t(-side);
            shrunk = false;
        }
        else
        {
            t[n].miBalance = 0;
            t[c].miBalance = 0;
            shrunk = true;
        }
        return c;
    }
    // Double rotation: the child's inner grandchild rises.
    const uint16_t g = side > 0 ? t[c].muiRight : t[c].muiLeft;
    if (side > 0)
    {
        t[c].muiRight = t[g].muiLeft;
        t[g].muiLeft = c;
        t[n].muiLeft = t[g].muiRight;
        t[g].muiRight = n;
    }
    else
    {
        t[c].muiLeft = t[g].muiRight;
        t[g].muiRight = c;
        t[n].muiRight = t[g].muiLeft;
        t[g].muiLeft = n;
    }
    // The grandchild's two subtrees are shared out, and the node that gets the shorter one ends
    // uneven. With the left side taller and the grandchild at 1, n receives the shorter right part
    // and ends at -1, while c ends at 0.
    t[n].miBalance = t[g].miBalance == side ? int16_t(-side) : int16_t(0);
    t[c].miBalance = t[g].miBalance == -side ? side : int16_t(0);
    t[g].miBalance = 0;
    shrunk = true;
    return g;
}

// Page blocks don't overlap, so comparing start addresses is enough to order them. The way down is
// recorded because the descriptors hold no parent link.
void MicroMemoryManager::PageBlockInsert(uint16_t b)
{
    MemoryPageBlock* t = mpBlocks;
    t[b].muiLeft = kNone;
    t[b].muiRight = kNone;
    t[b].miBalance = 0;
    TreePath path;
    path.muiDepth = 0;
    for (uint16_t n = muiTreeRoot; n != kNone;)
    {
        const bool left = t[b].mpStart < t[n].mpStart;
        path.Push(n, left);
        n = left ? t[n].muiLeft : t[n].muiRight;
    }
    SetChild(path, path.muiDepth, b);
    // The subtree that received b grew by one; climb while heights grow.
    for (uint32_t i = path.muiDepth; i-- > 0;)
    {
        const uint16_t n = path.maNodes[i];
        t[n].miBalance = int16_t(t[n].miBalance + (path.maLeft[i] ? 1 : -1));
        // At 0 the new node has filled the lower side, so this subtree is no taller than before
        // and the nodes above keep their balance.
        if (t[n].miBalance == 0)
        {
            break;
        }
        if (t[n].miBalance == 2 || t[n].miBalance == -2)
        {
            bool shrunk;
            SetChild(path, i, Rotate(n, shrunk));  // back to the height before the insertion
            break;
        }
    }
}

// Unhooks the leftmost node, whose right child takes its place, and adds the way down to the
// caller's path so that the climb starts at the right depth.
uint16_t MicroMemoryManager::PageBlockRemoveLeftMost(uint16_t subtree, TreePath& path)
{
    uint16_t n = subtree;
    while (mpBlocks[n].muiLeft != kNone)
    {
        path.Push(n, true);
        n = mpBlocks[n].muiLeft;
    }
    SetChild(path, path.muiDepth, mpBlocks[n].muiRight);
    return n;
}

void MicroMemoryManager::PageBlockRemove(uint16_t b)
{
    MemoryPageBlock* t = mpBlocks;
    TreePath path;
    path.muiDepth = 0;
    uint16_t n = muiTreeRoot;
    while (n != b)
    {
        if (n == kNone)
        {
            return;  // not in the tree
        }
        const bool left = t[b].mpStart < t[n].mpStart;
        path.Push(n, left);
        n = left ? t[n].muiLeft : t[n].muiRight;
    }
    const uint32_t level = path.muiDepth;
    if (t[b].muiLeft != kNone && t[b].muiRight != kNone)
    {
        // The leftmost node of the right subtree takes b's place, children and balance.
        path.Push(b, false);
        const uint16_t s = PageBlockRemoveLeftMost(t[b].muiRight, path);
        // The children are read after the unhooking: if the right child itself was the leftmost
        // node, b's right link has just changed, and a value read earlier would make s its own
        // child.
        t[s].muiLeft = t[b].muiLeft;
        t[s].muiRight = t[b].muiRight;
        t[s].miBalance = t[b].miBalance;
        // s now stands where b stood on the path, so the climb has to adjust the balance of s.
        path.maNodes[level] = s;
        SetChild(path, level, s);
    }
    else
    {
        SetChild(path, level, t[b].muiLeft != kNone ? t[b].muiLeft : t[b].muiRight);
    }
    // The subtree that lost a node shrank by one; climb while heights shrink.
    for (uint32_t i = path.muiDepth; i-- > 0;)
    {
        const uint16_t m = path.maNodes[i];
        t[m].miBalance = int16_t(t[m].miBalance + (path.maLeft[i] ? -1 : 1));
        // A balance that goes from 0 to one off means that just one side got lower. The height is
        // unchanged, and the climb ends.
        if (t[m].miBalance == 1 || t[m].miBalance == -1)
        {
            break;
        }
        if (t[m].miBalance != 0)
        {
            bool shrunk;
            SetChild(path, i, Rotate(m, shrunk));
            if (!shrunk)
            {
                break;
            }
        }
    }
    t[b].muiLeft = kNone;
    t[b].muiRight = kNone;
    // Unregister and TreeIntegrityCheck tell by this value that the page block is not in the tree.
    t[b].miBalance = kOffTree;
}

// Returns the height, 1 for a leaf, and compares each stored balance with left height minus right
// height. It also checks that a child's address range lies wholly on its own side of the parent.
int MicroMemoryManager::TreeHeight(uint16_t n, uint32_t& count, bool& ok) const
{
    if (n == kNone || !ok)
    {
        return 0;
    }
    if (++count > muiDescriptorCapacity)
    {
        ok = false;  // a cycle
        return 0;
    }
    const MemoryPageBlock& b = mpBlocks[n];
    if ((b.muiLeft != kNone && !(mpBlocks[b.muiLeft].mpEnd <= b.mpStart)) ||
        (b.muiRight != kNone && !(b.mpEnd <= mpBlocks[b.muiRight].mpStart)))
    {
        ok = false;
    }
    const int l = TreeHeight(b.muiLeft, count, ok);
    const int r = TreeHeight(b.muiRight, count, ok);
    if (b.miBalance != l - r || l - r > 1 || l - r < -1)
    {
        ok = false;
    }
    return (l > r ? l : r) + 1;
}

bool MicroMemoryManager::TreeIntegrityCheck() const
{
    uint32_t count = 0;
    bool ok = true;
    TreeHeight(muiTreeRoot, count, ok);
    uint32_t free = 0;
    // The count limit ends the walk if the chain loops; the totals below then don't match.
    for (uint32_t d = muiFreeDescriptors; d != 0xFFFFFFFF && d != kNone && free <= muiDescriptorCapacity;
         d = mpBlocks[d].muiNext)
    {
        ++free;
    }
    // The blocks the frame table answers for alone are the live ones outside the tree.
    uint32_t live = 0;
    uint32_t offTree = 0;
    for (uint32_t d = 0; d < muiDescriptorCapacity; ++d)
    {
        if (mpBlocks[d].mpStart != nullptr)
        {
            ++live;
            offTree += mpBlocks[d].miBalance == kOffTree ? 1 : 0;
        }
    }
    // Each descriptor has to be either live or free, and each live one either in the tree or
    // marked as off it.
    return ok && count + offTree == live && live + free == muiDescriptorCapacity;
}

// A page block covers its start but not its end, so the end address of one that touches the next
// belongs to the next.
uint16_t MicroMemoryManager::FindBlockInTree(const void* p) const
{
    const uint8_t* q = static_cast<const uint8_t*>(p);
    uint16_t n = muiTreeRoot;
    while (n != kNone)
    {
        const MemoryPageBlock& b = mpBlocks[n];
        if (q < b.mpStart)
        {
            n = b.muiLeft;
        }
        else if (q >= b.mpEnd)
        {
            n = b.muiRight;
        }
        else
        {
            return n;
        }
    }
    return kNone;
}

// Enters the page block in the frames and, if they can't answer for all its pages, in the tree as
// well.
void MicroMemoryManager::Register(uint16_t b)
{
    if (!AddToFrames(b))
    {
        PageBlockInsert(b);
    }
    if (MeetsIgnoredRanges(mpBlocks[b]))
    {
        // Stays 0 until ReviewIgnoredRanges meets a new version of the ranges, even if this page
        // block goes away before that.
        muiRangesClear = 0;
    }
}

bool MicroMemoryManager::MeetsIgnoredRanges(const MemoryPageBlock& block) const
{
    return memory::MeetsIgnoredRanges(block.mpStart, block.mpEnd);
}

void MicroMemoryManager::ReviewIgnoredRanges()
{
    const uint32_t version = guiIgnoredRangesVersion;
    if (muiRangesReviewed == version)
    {
        return;
    }
    // The result is kept per version, so the scan of the descriptors runs once for each change of
    // the ranges.
    muiRangesReviewed = version;
    muiRangesClear = version;
    for (uint32_t d = 0; d < muiDescriptorCapacity; ++d)
    {
        if (mpBlocks[d].mpStart != nullptr && MeetsIgnoredRanges(mpBlocks[d]))
        {
            muiRangesClear = 0;
            return;
        }
    }
}

void MicroMemoryManager::Unregister(uint16_t b)
{
    RemoveFromFrames(b);
    if (mpBlocks[b].miBalance != kOffTree)
    {
        PageBlockRemove(b);
    }
}

// The whole page block has to lie in the framed area. Without a frame table no page block does,
// and the tree holds them all.
bool MicroMemoryManager::InFrames(const MemoryPageBlock& block) const
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(block.mpStart);
    const uintptr_t end = reinterpret_cast<uintptr_t>(block.mpEnd);
    return muiFrameCount != 0 && start >= muiFrameBase &&
           end - muiFrameBase <= (uintptr_t(muiFrameCount) << muiPageShift);
}

// Notes for each frame which page covers its beginning and which its end. Returns false if some
// page could not be noted; entries already made stay, and the caller adds the page block to the
// tree.
bool MicroMemoryManager::AddToFrames(uint16_t b)
{
    MemoryPageBlock& block = mpBlocks[b];
    block.miBalance = kOffTree;
    if (!InFrames(block))
    {
        ++muiForeignBlocks;
        return false;
    }
    bool placed = true;
    const uintptr_t frameSize = uintptr_t(1) << muiPageShift;
    for (uint32_t i = 0; i < block.muiPageCount; ++i)
    {
        MemoryPage* page = &block.mpPages[i];
        const uintptr_t ps = reinterpret_cast<uintptr_t>(page->mpStart) - muiFrameBase;
        const uintptr_t pe = ps + page->muiPageSize;
        // Page blocks start at any multiple of 32, so a page can straddle two frames. With
        // 8192-byte frames, a page at offset 8224 ends at 16416: it is the high page of frame 1
        // from byte 32 on, and the low page of frame 2 up to byte 32.
        for (uintptr_t f = ps >> muiPageShift; f <= (pe - 1) >> muiPageShift; ++f)
        {
            PageFrame& frame = mpFrames[f];
            const uintptr_t fs = f << muiPageShift;
            if (ps <= fs)
            {
                frame.mpLow = page;  // no other page can hold the frame's first byte
                frame.muiLowEnd = uint16_t((pe < fs + frameSize ? pe : fs + frameSize) - fs);
            }
            else if (pe >= fs + frameSize && frame.mpHigh == nullptr)
            {
                frame.mpHigh = page;
                frame.muiHighStart = uint16_t(ps - fs);
            }
            else
            {
                // A short last page can lie between a frame's edges, touching neither. The frame
                // has no place for it and just counts it, and the tree has to find it.
                ++frame.muiCrowded;
                placed = false;
            }
        }
    }
    return placed;
}

// Walks the same pages and frames as AddToFrames and undoes each entry. The frame's pointers tell
// how a page was noted: one that is neither low nor high was counted as crowded.
void MicroMemoryManager::RemoveFromFrames(uint16_t b)
{
    const MemoryPageBlock& block = mpBlocks[b];
    if (!InFrames(block))
    {
        --muiForeignBlocks;
        return;
    }
    for (uint32_t i = 0; i < block.muiPageCount; ++i)
    {
        const MemoryPage* page = &block.mpPages[i];
        const uintptr_t ps = reinterpret_cast<uintptr_t>(page->mpStart) - muiFrameBase;
        const uintptr_t pe = ps + page->muiPageSize;
        for (uintptr_t f = ps >> muiPageShift; f <= (pe - 1) >> muiPageShift; ++f)
        {
            PageFrame& frame = mpFrames[f];
            if (frame.mpLow == page)
            {
                frame.mpLow = nullptr;
                frame.muiLowEnd = 0;
            }
            else if (frame.mpHigh == page)
            {
                frame.mpHigh = nullptr;
                frame.muiHighStart = uint16_t(uintptr_t(1) << muiPageShift);
            }
            else
            {
                --frame.muiCrowded;
            }
        }
    }
}
}  // namespace memory
