#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "Libraries/Base/Memory/MMPoison.h"
#include "Libraries/Base/Memory/MemoryTestUtil.h"

using memory::Heap;
using memory::MicroMemoryManager;
using memtest::HeapBuffer;
using memtest::MicroFixture;
using memtest::ScopedCurrentHeap;

TEST(MicroMemory, DefaultConfigurationRoutesBySize)
{
    MicroFixture f;
    ASSERT_NE(f.Manager(), nullptr);
    EXPECT_EQ(Heap::mpMicroManagedHeap, &f.buffer.heap);
    struct
    {
        unsigned long request;
        unsigned long classSize;  // 0: served by the heap
    } cases[] = {{0, 32},  {1, 32},  {32, 32},   {33, 64},   {255, 256}, {256, 256}, {257, 0},  {300, 0},
                 {368, 0}, {480, 0}, {481, 544}, {512, 544}, {544, 544}, {545, 0},   {2048, 0}, {4000, 0}};
    for (auto& c : cases)
    {
        void* p = MMMalloc(c.request);
        EXPECT_EQ(f.ClassOf(p), c.classSize) << c.request;
        EXPECT_EQ(f.buffer.heap.Contains(p), true);
        if (c.classSize == 0)
        {
            const memory::MemoryChunk* chunk =
                reinterpret_cast<memory::MemoryChunk*>(static_cast<uint8_t*>(p) - 32);
            EXPECT_EQ(chunk->muiRequestedSize, c.request);
        }
        MMFree(p);
    }
    EXPECT_TRUE(f.Manager()->FreeListIntegrityCheck());
    EXPECT_EQ(f.Manager()->GetDynamicBlockCount(), 0u);
}

TEST(MicroMemory, PageSizeZeroMeansNoManager)
{
    MicroFixture f(0);
    EXPECT_EQ(f.Manager(), nullptr);
    const uint32_t before = f.buffer.heap.GetAllocated();
    void* p = MMMalloc(32);
    EXPECT_EQ(f.buffer.heap.GetAllocated(), before + 64);
    MMFree(p);
}

TEST(MicroMemory, NoDynamicBlocksAndNoStaticMemoryFallsBackToTheHeap)
{
    MicroFixture f(8192, 0);
    ASSERT_NE(f.Manager(), nullptr);
    const uint32_t before = f.buffer.heap.GetAllocated();
    void* p = MMMalloc(32);
    EXPECT_EQ(f.ClassOf(p), 0u);
    EXPECT_EQ(f.buffer.heap.GetAllocated(), before + 64);
    MMFree(p);
    EXPECT_EQ(f.buffer.heap.GetAllocated(), before);
}

TEST(MicroMemory, BlocksComeFromThePageEndDownward)
{
    MicroFixture f;
    uint8_t* a = static_cast<uint8_t*>(MMMalloc(20));
    uint8_t* b = static_cast<uint8_t*>(MMMalloc(20));
    uint8_t* c = static_cast<uint8_t*>(MMMalloc(100));
    EXPECT_EQ(b, a - 32);
    // The page of a starts 8192-aligned relative to its block; a is the last slot of it.
    EXPECT_EQ(f.Manager()->GetDynamicBlockCount(), 2u);  // one page per dynamic block, one per class
    EXPECT_EQ(f.Manager()->GetAllocationsOfSize(32), 2u);
    EXPECT_EQ(f.Manager()->GetAllocationsOfSize(128), 1u);
    EXPECT_EQ(f.Manager()->GetAllocationsOfSize(33), 0u);
    // Statistics of the pages in use: 256 slots of 32 bytes and 64 of 128, three blocks taken.
    EXPECT_EQ(f.Manager()->GetSlotsInPagesInUse(), 256u + 64u);
    EXPECT_EQ(f.Manager()->GetFreeBytesInPagesInUse(), 8192u * 2 - 2 * 32 - 128);
    // Freed slots are handed out again first.
    MMFree(b);
    EXPECT_EQ(MMMalloc(32), b);
    MMFree(a);
    MMFree(b);
    MMFree(c);
    EXPECT_EQ(f.Manager()->GetDynamicBlockCount(), 0u);
    EXPECT_EQ(f.Manager()->GetSlotsInPagesInUse(), 0u);
    EXPECT_EQ(f.Manager()->GetFreeBytesInPagesInUse(), 0u);
}

// A pointer inside a block frees the block it lies in, whether the block's page stays in use or falls
// empty.
TEST(MicroMemory, FreeInsideABlockFreesThatBlock)
{
    for (const uint32_t offset : {0u, 1u, 32u, 95u})
    {
        SCOPED_TRACE(offset);
        MicroFixture f;
        uint8_t* blocks[3];
        for (uint8_t*& b : blocks)
        {
            b = static_cast<uint8_t*>(MMMalloc(96));
        }
        MMFree(blocks[1] + offset);
        EXPECT_EQ(f.Manager()->GetAllocationsOfSize(96), 2u);
        EXPECT_TRUE(f.Manager()->FreeListIntegrityCheck());
        EXPECT_EQ(MMMalloc(96), blocks[1]);
        MMFree(blocks[0] + offset);
        MMFree(blocks[2] + offset);
        MMFree(blocks[1] + offset);
        EXPECT_EQ(f.Manager()->GetAllocationsOfSize(96), 0u);
        EXPECT_EQ(f.Manager()->GetDynamicBlockCount(), 0u);
    }
}

TEST(MicroMemory, EmptyDynamicBlocksGoBackToTheHeapBeyondTheReserve)
{
    MicroFixture f;
    MicroMemoryManager* m = f.Manager();
    const uint32_t heapBefore = f.buffer.heap.GetAllocated();
    // 21 pages of 256-byte blocks, 32 blocks each: 21 one-page dynamic blocks.
    std::vector<void*> blocks;
    for (int i = 0; i < 21 * 32; ++i)
    {
        blocks.push_back(MMMalloc(256));
    }
    ASSERT_EQ(m->GetDynamicBlockCount(), 21u);
    auto freePage = [&](int page)
    {
        for (int i = 0; i < 32; ++i)
        {
            MMFree(blocks[size_t(page * 32 + i)]);
        }
    };
    freePage(0);  // 20 blocks in use keep a reserve of 1
    EXPECT_EQ(m->GetDynamicBlockCount(), 21u);
    EXPECT_EQ(m->GetEmptyDynamicBlockCount(), 1u);
    freePage(1);  // 19 in use: the reserve is still 1, so one empty block goes back
    EXPECT_EQ(m->GetDynamicBlockCount(), 20u);
    EXPECT_EQ(m->GetEmptyDynamicBlockCount(), 1u);
    // The reserve serves the next page before a new block is made.
    void* again = MMMalloc(200);
    EXPECT_EQ(m->GetEmptyDynamicBlockCount(), 0u);
    EXPECT_EQ(m->GetDynamicBlockCount(), 20u);
    MMFree(again);
    for (int p = 2; p < 21; ++p)
    {
        freePage(p);
    }
    EXPECT_EQ(m->GetDynamicBlockCount(), 0u);
    EXPECT_EQ(m->GetEmptyDynamicBlockCount(), 0u);
    EXPECT_EQ(m->GetPagesInUse(), 0u);
    // What is left on the heap is the manager and its descriptor table.
    EXPECT_EQ(f.buffer.heap.GetAllocated(),
              heapBefore + Heap::RequestToChunkSize(32 * sizeof(memory::MemoryPageBlock)));
    EXPECT_TRUE(f.buffer.heap.CheckIntegrity());
}

TEST(MicroMemory, DescriptorTableGrowsAndTheTreeFindsEveryBlock)
{
    MicroFixture f;
    MicroMemoryManager* m = f.Manager();
    std::vector<uint8_t*> blocks;
    for (int i = 0; i < 200 * 256; ++i)  // 200 pages of 32-byte blocks
    {
        uint8_t* p = static_cast<uint8_t*>(MMMalloc(32));
        *p = uint8_t(i);
        blocks.push_back(p);
    }
    EXPECT_EQ(m->GetDynamicBlockCount(), 200u);
    EXPECT_EQ(m->GetDescriptorCapacity(), 256u);
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        ASSERT_EQ(m->GetSizeOf(blocks[i]), 32u);
        ASSERT_EQ(*blocks[i], uint8_t(i));
    }
    EXPECT_TRUE(m->FreeListIntegrityCheck());
    // Free in an order that removes tree nodes from the middle.
    for (size_t i = 0; i < blocks.size(); i += 2)
    {
        MMFree(blocks[i]);
    }
    for (size_t i = 1; i < blocks.size(); i += 2)
    {
        ASSERT_EQ(m->GetSizeOf(blocks[i]), 32u);
        MMFree(blocks[i]);
    }
    EXPECT_EQ(m->GetDynamicBlockCount(), 0u);
    EXPECT_TRUE(f.buffer.heap.CheckIntegrity());
}

TEST(MicroMemory, StaticReservationAndItsPartialPage)
{
    // 3 whole pages of 8192 fit with room for 4 descriptors; the rest decides the partial page.
    struct
    {
        int32_t size;
        uint32_t pages;
    } cases[] = {{3 * 8192 + 4 * 20 + 2048 + 64, 4}, {3 * 8192 + 4 * 20 + 1024, 3}, {100, 0}};
    for (auto& c : cases)
    {
        MicroFixture f(8192, 0, c.size);
        EXPECT_EQ(f.Manager()->GetTotalPages(), c.pages) << c.size;
        if (c.pages == 0)
        {
            continue;
        }
        // The reservation is one labelled back block; blocks are served without dynamic blocks.
        const memory::MemoryChunk* reserved = f.buffer.heap.GetTop()->Next();
        EXPECT_STREQ(reserved->mszLabel, "Managed by MicroMemoryManager");
        EXPECT_EQ(reserved->muiFlags & memory::MemoryChunk::kLabelled, memory::MemoryChunk::kLabelled);
        std::vector<void*> blocks;
        for (uint32_t i = 0; i < c.pages; ++i)
        {
            blocks.push_back(MMMalloc(544));  // one page per class in use
            blocks.push_back(MMMalloc(32 * (i + 1)));
        }
        EXPECT_EQ(f.ClassOf(blocks[0]), 544u);
        // The classes in use want one page more than there are: every page is taken, the rest of the
        // requests fell back to the heap.
        EXPECT_EQ(f.Manager()->GetPagesInUse(), c.pages);
        for (void* p : blocks)
        {
            MMFree(p);
        }
        EXPECT_EQ(f.Manager()->GetPagesInUse(), 0u);
        EXPECT_EQ(f.Manager()->GetTotalPages(), c.pages);  // a static block stays even when empty
    }
}

TEST(MicroMemory, ManageIgnoresSizesThatAreNoClass)
{
    MicroFixture f(8192, 1);
    MicroMemoryManager* m = f.Manager();
    EXPECT_FALSE(m->Serves(300));
    f.buffer.heap.MicroManageSize(304, true);   // not a multiple of 32
    f.buffer.heap.MicroManageSize(2048, true);  // too large
    f.buffer.heap.MicroManageSize(0, true);
    EXPECT_FALSE(m->Serves(300));
    f.buffer.heap.MicroManageSize(320, true);
    EXPECT_TRUE(m->Serves(300));
    EXPECT_TRUE(m->Serves(289));
    EXPECT_FALSE(m->Serves(321));
    // Disabling a class refreshes from the next managed class above it.
    f.buffer.heap.MicroManageSize(544, false);
    EXPECT_FALSE(m->Serves(544));
    EXPECT_FALSE(m->Serves(2048));
    // Allocation follows the classes as they change, while a page of the class is in use.
    uint8_t* held = static_cast<uint8_t*>(MMMalloc(300));
    EXPECT_EQ(f.ClassOf(held), 320u);
    f.buffer.heap.MicroManageSize(320, false);
    void* fromHeap = MMMalloc(300);
    EXPECT_EQ(f.ClassOf(fromHeap), 0u);
    f.buffer.heap.MicroManageSize(320, true);
    void* again = MMMalloc(300);
    EXPECT_EQ(again, held - 320);  // the same page, its next block down
    for (void* p : {fromHeap, again, static_cast<void*>(held)})
    {
        MMFree(p);
    }
    EXPECT_EQ(m->GetDynamicBlockCount(), 0u);
}

TEST(MicroMemory, ReallocStaysWithinHalfToFullClass)
{
    MicroFixture f;
    uint8_t* p = static_cast<uint8_t*>(MMMalloc(200));  // class 224
    std::memset(p, 0x3C, 200);
    EXPECT_EQ(MMRealloc(p, 224), p);
    EXPECT_EQ(MMRealloc(p, 113), p);
    uint8_t* smaller = static_cast<uint8_t*>(MMRealloc(p, 112));  // not above half: moves to class 128
    EXPECT_NE(smaller, p);
    EXPECT_EQ(f.ClassOf(smaller), 128u);
    uint8_t* larger = static_cast<uint8_t*>(MMRealloc(smaller, 1000));  // to the heap
    EXPECT_EQ(f.ClassOf(larger), 0u);
    for (int i = 0; i < 112; ++i)
    {
        ASSERT_EQ(larger[i], 0x3C);
    }
    MMFree(larger);
    EXPECT_EQ(f.Manager()->GetDynamicBlockCount(), 0u);
}

TEST(MicroMemory, FreeReachesTheManagerWhateverHeapIsCurrent)
{
    MicroFixture f;
    void* p = MMMalloc(64);
    HeapBuffer other(64 * 1024);
    {
        memory::HeapChange scope(&other.heap);
        MMFree(p);
    }
    EXPECT_EQ(f.Manager()->GetAllocationsOfSize(64), 0u);
    EXPECT_EQ(other.heap.GetAllocated(), 0u);
}

TEST(MicroMemory, NonPowerOfTwoPageSizeIsRoundedDown)
{
    MicroFixture f(6000);
    EXPECT_EQ(f.Manager()->GetPageSize(), 4096u);
    std::vector<void*> blocks;
    for (int i = 0; i < 300; ++i)
    {
        blocks.push_back(MMMalloc(32));
    }
    EXPECT_EQ(f.Manager()->GetDynamicBlockCount(), 3u);  // 128 blocks per 4096-byte page
    for (void* p : blocks)
    {
        ASSERT_EQ(f.ClassOf(p), 32u);
        MMFree(p);
    }
}

TEST(MicroMemory, IntegrityCheckSeesABrokenFreeList)
{
    MicroFixture f;
    uint8_t* a = static_cast<uint8_t*>(MMMalloc(32));
    uint8_t* b = static_cast<uint8_t*>(MMMalloc(32));
    MMFree(a);
    EXPECT_TRUE(f.Manager()->FreeListIntegrityCheck());
    EXPECT_TRUE(memory::MicroMemoryManagerCheckIntegrity());
    // A stray write into the free block, past the sanitizer build's poisoning: its link now points past
    // the page's capacity.
    const uint16_t link = memory::LoadFreeLink<uint16_t>(a);
    memory::StoreFreeLink<uint16_t>(a, 9999);
    EXPECT_FALSE(f.Manager()->FreeListIntegrityCheck());
    EXPECT_FALSE(memory::MicroMemoryManagerCheckIntegrity());
    memory::StoreFreeLink<uint16_t>(a, link);
    MMFree(b);
}

// Pages leave in a shuffled order: every block still in use is found from its address, while heap
// blocks between them are not taken for the manager's. With 8 KB pages the frame table finds them; with
// 2 KB pages (too small for the table) the tree of blocks does, and stays ordered and balanced.
TEST(MicroMemory, BlocksAreFoundAsTheyComeAndGo)
{
    constexpr int kPages = 200;
    for (const int32_t pageSize : {8192, 2048})
    {
        SCOPED_TRACE(pageSize);
        MicroFixture f(pageSize, 1, 0, 16 * 1024 * 1024);
        MicroMemoryManager* m = f.Manager();
        const int perPage = pageSize / 256;
        std::vector<std::vector<void*>> pages(kPages);
        std::vector<void*> heapBlocks;
        for (int i = 0; i < kPages; ++i)
        {
            for (int j = 0; j < perPage; ++j)
            {
                pages[size_t(i)].push_back(MMMalloc(256));
            }
            heapBlocks.push_back(MMMalloc(1000 + 24 * uint32_t(i % 7)));  // spaces the page blocks apart
        }
        ASSERT_EQ(m->GetDynamicBlockCount(), uint32_t(kPages));
        ASSERT_TRUE(m->TreeIntegrityCheck());
        std::mt19937 rng(7);
        std::vector<int> order(kPages);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), rng);
        for (size_t n = 0; n < order.size(); ++n)
        {
            for (void* p : pages[size_t(order[n])])
            {
                MMFree(p);
            }
            pages[size_t(order[n])].clear();
            ASSERT_TRUE(m->TreeIntegrityCheck()) << "after " << n + 1 << " pages";
            if (n % 20 == 0)
            {
                for (const auto& page : pages)
                {
                    for (void* p : page)
                    {
                        ASSERT_EQ(m->GetSizeOf(p), 256u);
                    }
                }
                for (void* p : heapBlocks)
                {
                    ASSERT_EQ(m->GetSizeOf(p), 0u);
                    ASSERT_FALSE(m->IsFrom(p));
                }
            }
        }
        EXPECT_EQ(m->GetDynamicBlockCount(), 0u);
        for (void* p : heapBlocks)
        {
            MMFree(p);
        }
        EXPECT_TRUE(f.buffer.heap.CheckIntegrity());
    }
}

// A partial last page that starts and ends inside one frame fits neither of the frame's two places:
// the frame is crowded, its block is found through the tree, and the rest of the frame is not taken for
// a block.
TEST(MicroMemory, CrowdedFrameIsLeftToTheTree)
{
    MicroFixture f(8192, 0);
    MicroMemoryManager* m = f.Manager();
    // Static pages 1 KB past a frame boundary (frames count from the heap's start): two whole pages, then
    // a partial one of 2080 bytes in the third frame, then the descriptors.
    uint8_t* memory = static_cast<uint8_t*>(MMMalloc(5 * 8192));
    uint8_t* const base = f.buffer.Base();
    uint8_t* frame = base + ((uint32_t(memory - base) + 8191) & ~uint32_t(8191));
    uint8_t* start = frame + 1024;
    m->ManageStaticMemory(start, 2 * 8192 + 2048 + 64 + 32);
    ASSERT_EQ(m->GetTotalPages(), 3u);
    uint8_t* blocks[3];
    for (int i = 0; i < 3; ++i)
    {
        blocks[i] = static_cast<uint8_t*>(MMMalloc(32 * uint32_t(i + 1)));  // one page each, in order
    }
    ASSERT_GE(blocks[2], start + 2 * 8192);  // in the partial page, inside the third frame
    ASSERT_LT(blocks[2], frame + 3 * 8192);
    EXPECT_TRUE(m->TreeIntegrityCheck());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(m->GetSizeOf(blocks[i]), 32u * uint32_t(i + 1));
    }
    EXPECT_FALSE(m->IsFrom(frame + 2 * 8192 + 4000));  // past the partial page, in the same frame
    for (uint8_t* p : blocks)
    {
        MMFree(p);
    }
    EXPECT_EQ(m->GetPagesInUse(), 0u);
    EXPECT_TRUE(m->FreeListIntegrityCheck());
    EXPECT_TRUE(m->TreeIntegrityCheck());
}

namespace
{
// Index of the first element that differs, the length of the expected vector when none does.
template <typename T>
size_t FirstDifference(const std::vector<T>& got, const std::vector<T>& expected)
{
    size_t i = 0;
    while (i < got.size() && i < expected.size() && got[i] == expected[i])
    {
        ++i;
    }
    return i == got.size() && i == expected.size() ? expected.size() : i;
}

std::string Describe(const std::vector<memtest::ChunkInfo>& chunks, size_t i)
{
    if (i >= chunks.size())
    {
        return "no chunk";
    }
    return "+" + std::to_string(chunks[i].address) + ", " + std::to_string(chunks[i].size) + " bytes" +
           (chunks[i].inUse ? ", in use" : ", free");
}
}  // namespace

// The same requests over heaps that start at different distances from a multiple of the page size give
// the same heap, chunk for chunk and block for block relative to the heap's start: a run does not depend
// on where the system maps the memory. Pages of several sizes; page blocks come, go back and come again.
TEST(MicroMemory, LayoutDoesNotDependOnWhereTheHeapLies)
{
    struct Layout
    {
        std::vector<uint32_t> blocks;  // offsets from the heap's start
        std::vector<memtest::ChunkInfo> chunks;
    };
    const auto layOut = [](int32_t pageSize, uint32_t pastBoundary)
    {
        MicroFixture f(pageSize, 1, 0, 4 * 1024 * 1024, pastBoundary);
        uint8_t* const base = f.buffer.Base();
        Layout layout;
        std::mt19937 rng(11);
        std::uniform_int_distribution<uint32_t> size(1, 3000);
        std::vector<void*> live;
        for (int round = 0; round < 3; ++round)
        {
            for (int i = 0; i < 1500; ++i)
            {
                live.push_back(MMMalloc(size(rng)));
                layout.blocks.push_back(uint32_t(static_cast<uint8_t*>(live.back()) - base));
            }
            std::shuffle(live.begin(), live.end(), rng);
            for (size_t i = live.size() / 3; i < live.size(); ++i)
            {
                MMFree(live[i]);
            }
            live.resize(live.size() / 3);
        }
        for (memtest::ChunkInfo chunk : memtest::Walk(f.buffer.heap))
        {
            chunk.address -= reinterpret_cast<uintptr_t>(base);
            layout.chunks.push_back(chunk);
        }
        EXPECT_TRUE(f.Manager()->TreeIntegrityCheck());
        for (void* p : live)
        {
            MMFree(p);
        }
        EXPECT_EQ(f.Manager()->GetDynamicBlockCount(), 0u);
        return layout;
    };
    for (const int32_t pageSize : {4096, 8192, 32768})
    {
        const Layout reference = layOut(pageSize, 0);
        for (const uint32_t pastBoundary : {32u, 4096u, 12288u, HeapBuffer::kBoundary - 32})
        {
            SCOPED_TRACE(testing::Message()
                         << pageSize << "-byte pages, heap " << pastBoundary << " bytes past a boundary");
            const Layout layout = layOut(pageSize, pastBoundary);
            const size_t b = FirstDifference(layout.blocks, reference.blocks);
            EXPECT_EQ(b, reference.blocks.size())
                << "block " << b << " at +" << layout.blocks[b] << ", expected +" << reference.blocks[b];
            const size_t c = FirstDifference(layout.chunks, reference.chunks);
            EXPECT_EQ(c, reference.chunks.size()) << "chunk " << c << ": " << Describe(layout.chunks, c)
                                                  << ", expected " << Describe(reference.chunks, c);
        }
    }
}
