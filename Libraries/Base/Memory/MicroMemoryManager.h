// Small-block manager: blocks of a few fixed sizes (classes, multiples of 32 bytes below 2048) served
// from pages, with no per-block header. A block's page and class are found from its address through a
// table of the heap's page-sized frames, and through a balanced tree of the page blocks that the table
// cannot place. Pages come from one optional static block carved from the heap at
// start-up and from dynamic blocks taken from the heap on demand and given back when they fall empty.
// Runs under the allocator mutex; it has no lock of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace memory
{
class Heap;

// One page: blocks of one class, free blocks chained by the 16-bit index in their first bytes.
struct MemoryPage
{
    uint8_t* mpStart;
    uint16_t muiCapacity;   // blocks in the page
    uint16_t muiFirstFree;  // kNone when full
    uint16_t muiInUse;
    uint16_t muiUnits;     // block size in 32-byte units; 0 while the page is unused
    MemoryPage* mpNext;    // next page of the class, or next free page of the block
    uint16_t muiBlock;     // owning page block
    uint16_t muiPageSize;  // bytes; smaller than the others only for a partial last page
};
static_assert(sizeof(MemoryPage) == 20, "page descriptor is 20 bytes");
static_assert(offsetof(MemoryPage, muiCapacity) == 4 && offsetof(MemoryPage, muiFirstFree) == 6 &&
                  offsetof(MemoryPage, muiInUse) == 8 && offsetof(MemoryPage, muiUnits) == 10,
              "page layout");
static_assert(offsetof(MemoryPage, mpNext) == 12 && offsetof(MemoryPage, muiBlock) == 16 &&
                  offsetof(MemoryPage, muiPageSize) == 18,
              "page layout");

// A run of pages; its page descriptors follow the pages.
struct MemoryPageBlock
{
    uint8_t* mpStart;
    uint8_t* mpEnd;
    MemoryPage* mpPages;
    MemoryPage* mpFirstFreePage;
    uint16_t muiNext;  // link in the static, dynamic or empty list, or in the free-descriptor list
    uint16_t muiPageCount;
    uint16_t muiPagesInUse;
    uint16_t muiDynamic;
    int16_t miBalance;  // AVL balance factor: height of the left subtree minus that of the right one
    uint16_t muiLeft;
    uint16_t muiRight;
};
static_assert(sizeof(MemoryPageBlock) == 32, "page block descriptor is 32 bytes");
static_assert(offsetof(MemoryPageBlock, mpEnd) == 4 && offsetof(MemoryPageBlock, mpPages) == 8 &&
                  offsetof(MemoryPageBlock, mpFirstFreePage) == 12 &&
                  offsetof(MemoryPageBlock, muiNext) == 16,
              "page block layout");
static_assert(offsetof(MemoryPageBlock, muiPageCount) == 18 &&
                  offsetof(MemoryPageBlock, muiPagesInUse) == 20 &&
                  offsetof(MemoryPageBlock, muiDynamic) == 22 && offsetof(MemoryPageBlock, miBalance) == 24 &&
                  offsetof(MemoryPageBlock, muiLeft) == 26 && offsetof(MemoryPageBlock, muiRight) == 28,
              "page block layout");

class MicroMemoryManager
{
public:
    static constexpr uint16_t kNone = 0xFFFF;
    static constexpr uint32_t kClassCount = 64;
    static constexpr int16_t kOffTree = 0x7FFF;

    MicroMemoryManager(Heap* heap, unsigned long pageSize, unsigned long pagesPerDynamicBlock);

    void Manage(unsigned long size, bool managed);
    void ManageStaticMemory(void* memory, unsigned long size);

    // A block of size bytes (a multiple of 32), or null: no page to be had, or the manager is busy.
    void* InternalAllocate(unsigned long size);
    // The front end's request: a block when size (at most 2048) falls into a managed class and a page
    // can be had, else null.
    void* AllocateIfServed(unsigned long size);
    void InternalFree(void* p);
    bool IsFrom(void* p) const;
    // IsFrom and InternalFree with one lookup: false (nothing done) when p is not the manager's.
    bool FreeIfOwned(void* p);

    // The allocator's fast paths, for the common cases only; each leaves the manager as the full path
    // would. AllocateFast: a block from servedPage (ServedPage's answer when not null), or null when the
    // full path must answer (no room there). FreeFast: kFreed; kNotMine when no page holds p (a heap
    // block, or no block at all); kUndecided when the full path must look (nothing done). FreeFast frees
    // only while rangesVersion is a version of the front end's ignored ranges that no block of the
    // manager meets (ReviewIgnoredRanges). Neither runs while the manager itself takes memory from the
    // heap or gives it back: that goes to the heap directly.
    enum FastFree
    {
        kFreed,
        kNotMine,
        kUndecided,
    };
    // For a request of size bytes (at most 2048): the front page of the class that serves it, a page
    // with no room when that class has no page, null when the heap serves the request.
    MemoryPage* ServedPage(unsigned long size) const { return mpServedPages[(size + 31) / 32]; }
    void* AllocateFast(MemoryPage* servedPage);
    FastFree FreeFast(void* p, uint32_t rangesVersion);
    // Brings the manager up to the front end's ignored ranges (guiIgnoredRangesVersion) when they changed
    // since it last looked: linear in blocks, once per change.
    void ReviewIgnoredRanges();
    unsigned long GetSizeOf(void* p) const;
    unsigned long GetAllocationsOfSize(unsigned long size) const;

    bool FreeListIntegrityCheck() const;
    // The tree of blocks is ordered by start address, its balance factors are right and within one,
    // and it holds every live block that the frame table does not place. Linear in blocks (tests and
    // debugging).
    bool TreeIntegrityCheck() const;
    bool PageFreeListIntegrityCheck(const MemoryPage* page) const;

    // True when a request of size bytes (at most 2048) falls into a managed class.
    bool Serves(unsigned long size) const { return size <= 2048 && maServedClass[(size + 31) / 32] != 0; }

    uint32_t GetPageSize() const { return uint32_t(1) << muiPageShift; }
    uint32_t GetDynamicBlockCount() const { return muiDynamicBlockCount; }
    uint32_t GetEmptyDynamicBlockCount() const { return muiEmptyBlockCount; }
    uint32_t GetDescriptorCapacity() const { return muiDescriptorCapacity; }
    uint32_t GetTotalPages() const { return muiTotalPages; }
    uint32_t GetPagesInUse() const { return muiStatPagesInUse; }
    uint32_t GetSlotsInPagesInUse() const { return muiStatSlotsInPages; }
    // Counted from the pages in use when asked, so that the block paths keep no byte counts.
    uint32_t GetFreeBytesInPagesInUse() const;
    uint32_t GetBlocksAllocated() const;
    uint32_t GetBytesAllocated() const;

private:
    MemoryPage* AllocPage(unsigned long blockSize);
    void FreePage(MemoryPage* page);
    uint16_t NewPageBlock();
    uint16_t NewDynMemoryPageBlock();
    void FreeDynMemoryPageBlock(uint16_t block);
    uint16_t NewStaticMemoryPageBlock(void* memory, unsigned long size);
    void ReleaseDescriptor(uint16_t block);
    // The page's block at index firstFree, its first free one.
    void* TakeBlock(MemoryPage* page, uint32_t firstFree);
    void* AllocateInClass(uint32_t c);
    void FreeInBlock(uint16_t block, void* p);
    uint16_t FindBlock(const void* p) const;
    uint16_t FindBlockInTree(const void* p) const;
    void RefreshServedClasses();
    // Makes page the front of class c's list (null: the list is empty), in the served-page view too.
    void SetClassFront(uint32_t c, MemoryPage* page);
    void SetUpFrames();
    // A new block is found through the frame table, and through the tree when the table cannot place
    // all of its pages (outside the heap, or in a crowded frame); its balance factor is kOffTree while
    // it is not in the tree.
    void Register(uint16_t block);
    void Unregister(uint16_t block);
    bool InFrames(const MemoryPageBlock& block) const;
    bool MeetsIgnoredRanges(const MemoryPageBlock& block) const;
    // True when every page of the block has its place in the table.
    bool AddToFrames(uint16_t block);
    void RemoveFromFrames(uint16_t block);
    // The page holding p, from the frame table; null when the table proves that no page holds it
    // (undecided set: the table cannot tell, the tree must).
    MemoryPage* PageFromFrames(const void* p, bool& undecided) const;
    static void RemoveFromList(MemoryPageBlock* blocks, uint16_t& head, uint16_t block);

    // Tree of blocks by start address.
    void PageBlockInsert(uint16_t block);
    void PageBlockRemove(uint16_t block);
    // Nodes from the root down to a place in the tree, with the side taken below each (true: left).
    struct TreePath
    {
        static constexpr uint32_t kMaxDepth = 32;  // an AVL tree of 65535 nodes is at most 23 deep
        uint16_t maNodes[kMaxDepth];
        bool maLeft[kMaxDepth];
        uint32_t muiDepth;
        void Push(uint16_t node, bool left)
        {
            maNodes[muiDepth] = node;
            maLeft[muiDepth] = left;
            ++muiDepth;
        }
    };
    uint16_t PageBlockRemoveLeftMost(uint16_t subtree, TreePath& path);
    void SetChild(const TreePath& path, uint32_t level, uint16_t child);
    uint16_t Rotate(uint16_t node, bool& shrunk);
    int TreeHeight(uint16_t node, uint32_t& count, bool& ok) const;

    Heap* mpHeap;
    bool mbBusy;
    bool mbFreeing;
    uint32_t muiTotalPages;
    uint32_t muiPageShift;
    MemoryPage* mpClassPages[kClassCount];
    uint32_t muiDescriptorCapacity;
    MemoryPageBlock* mpBlocks;
    uint16_t muiTreeRoot;
    uint16_t muiStaticBlocks;
    uint16_t muiDynamicBlocks;
    uint16_t muiEmptyBlocks;
    uint32_t muiEmptyBlockCount;
    uint32_t muiDynamicBlockCount;
    uint32_t muiFreeDescriptors;
    uint32_t muiPagesPerDynamicBlock;
    uint8_t maClassOffsets[kClassCount];
    uint64_t mui64ManagedClasses;
    // Front-end view of the two fields above: for a request of k units (k = 0..64), the class that
    // serves it, 0 when the heap does.
    uint8_t maServedClass[kClassCount + 1];
    // And the front page of that class's list (msNoRoom while the list is empty), null when the heap
    // serves: one load less on the way to a block.
    MemoryPage* mpServedPages[kClassCount + 1];
    static MemoryPage msNoRoom;  // never in a list, never written: no free block
    // Frame table in front of the tree, over the owning heap's range (where all page memory lies): one
    // entry per page-sized frame, counted from the heap's start. A frame holds the end of one page (low, from
    // the frame's start up to muiLowEnd) and the start of another (high, from muiHighStart to the frame's
    // end); a frame that more pages touch (a partial page, a tiny static block) is crowded and left to the
    // tree, as are blocks outside the heap's range.
    struct PageFrame
    {
        MemoryPage* mpLow;
        MemoryPage* mpHigh;
        uint16_t muiLowEnd;     // 0: no low page
        uint16_t muiHighStart;  // the frame size: no high page
        uint16_t muiCrowded;    // pages that touch the frame but fit neither place
    };
    PageFrame* mpFrames;
    uintptr_t muiFrameBase;  // address of frame 0: the heap's start
    uint32_t muiFrameCount;
    uint32_t muiFrameMask;  // page size - 1
    uint32_t muiForeignBlocks;  // blocks outside the frame table: its "no page" answer is then undecided
    // The front end ignores frees inside its ignored ranges (load-unit memory, the logic buffer), which in
    // practice never hold a page: the version of those ranges that the manager last reviewed, and the
    // version that none of its blocks meets (0 while one may), so that the fast free skips the range tests.
    uint32_t muiRangesReviewed;
    uint32_t muiRangesClear;
    // Statistics, read by nothing but debugging. Bytes and blocks allocated and the free bytes in pages in
    // use are counted from the pages when asked (the getters above).
    uint32_t muiStatHeapBytes;
    uint32_t muiStatPagesInUse;
    uint32_t muiStatPageEndWaste;
    uint32_t muiStatBookkeepingBytes;
    uint32_t muiStatSlotsInPages;
    uint32_t muiStatAllocCalls;
    uint32_t muiStatFreeCalls;
};
}  // namespace memory
