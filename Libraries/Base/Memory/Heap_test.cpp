#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Libraries/Base/Memory/MemoryTestUtil.h"

using memory::Heap;
using memory::MemoryChunk;
using memtest::ChunkInfo;
using memtest::HeapBuffer;
using memtest::Walk;

namespace
{
uint8_t* Addr(const void* p)
{
    return static_cast<uint8_t*>(const_cast<void*>(p));
}
size_t FreeChunks(const Heap& h)
{
    size_t n = 0;
    for (const ChunkInfo& c : Walk(h))
    {
        n += c.inUse ? 0 : 1;
    }
    return n;
}
}  // namespace

TEST(HeapBins, ChunkSizesAndBinBoundaries)
{
    // Request → chunk: header added, rounded up to 32, at least 64.
    struct
    {
        unsigned long request;
        uint32_t chunk;
    } sizes[] = {{0, 64}, {1, 64}, {32, 64}, {33, 96}, {2528, 2560}, {2529, 2592}};
    for (auto& s : sizes)
    {
        EXPECT_EQ(Heap::RequestToChunkSize(s.request), s.chunk) << s.request;
    }
    struct
    {
        uint32_t chunk;
        uint32_t bin;
    } bins[] = {{64, 1},         {96, 2},
                {2560, 79},      {2592, 80},
                {2624, 80},      {2656, 81},
                {2848, 84},      {2944, 84},
                {3360, 88},      {3584, 88},
                {10528, 100},    {12544, 100},
                {12576, 101},    {2336 + 3584 * 256, 127},
                {0x1000000, 127}};
    for (auto& b : bins)
    {
        EXPECT_EQ(Heap::BinIndex(b.chunk), b.bin) << b.chunk;
    }
    // Four bins per doubling of (size - 2336) / 256, checked against a floating-point log.
    for (uint32_t s = 2592; s < 2336 + 3584 * 256; s += 32 * 37)
    {
        const double x = double((s - 2336) / 256);
        const int m = int(std::floor(std::log2(x)));
        const uint32_t quarter = uint32_t((double(s - 2336) / std::ldexp(1.0, m + 6))) & 3;
        ASSERT_EQ(Heap::BinIndex(s), uint32_t(80 + 4 * m) + quarter) << s;
    }
}

TEST(HeapLayout, InitializeFrontAndBackAllocations)
{
    HeapBuffer b(64 * 1024);
    Heap& h = b.heap;
    EXPECT_EQ(h.GetTop(), reinterpret_cast<MemoryChunk*>(b.Base()));
    EXPECT_EQ(h.GetTop()->muiSize, 64u * 1024 - 32);
    EXPECT_EQ(Addr(h.GetEndSentinel()), b.Base() + 64 * 1024 - 32);
    EXPECT_TRUE(h.CheckIntegrity());

    MemoryChunk* f1 = h.InternalAllocate(100);
    MemoryChunk* f2 = h.InternalAllocate(0);
    MemoryChunk* k1 = h.InternalBackAllocate(200);
    MemoryChunk* k2 = h.InternalBackAllocate(10);
    // Front allocations bump upward from the base, back allocations stack downward from the end.
    EXPECT_EQ(Addr(f1), b.Base());
    EXPECT_EQ(f1->muiSize, 160u);
    EXPECT_EQ(f1->muiRequestedSize, 100u);
    EXPECT_EQ(Addr(f2), b.Base() + 160);
    EXPECT_EQ(f2->muiSize, 64u);
    EXPECT_EQ(Addr(k1), Addr(h.GetEndSentinel()) - 256);
    EXPECT_EQ(Addr(k2), Addr(k1) - 64);
    EXPECT_EQ(h.GetTop()->Next(), k2);
    EXPECT_EQ(f1->mpHeap, &h);
    EXPECT_EQ(h.GetAllocated(), 160u + 64 + 256 + 64);
    EXPECT_EQ(h.GetPeak(), h.GetAllocated());
    EXPECT_TRUE(h.CheckIntegrity());

    // Back blocks released in reverse order give the top back whole.
    h.InternalFree(k2);
    h.InternalFree(k1);
    h.InternalFree(f2);
    h.InternalFree(f1);
    EXPECT_EQ(Walk(h), (std::vector<ChunkInfo>{{uintptr_t(b.Base()), 64u * 1024 - 32, false}}));
    EXPECT_EQ(h.GetAllocated(), 0u);
    EXPECT_EQ(h.GetPeak(), 544u);
    EXPECT_TRUE(h.CheckIntegrity());
}

TEST(HeapFree, MergesWithNeighboursAndTheTop)
{
    HeapBuffer b(64 * 1024);
    Heap& h = b.heap;
    MemoryChunk* a = h.InternalAllocate(200);
    MemoryChunk* c = h.InternalAllocate(200);
    MemoryChunk* d = h.InternalAllocate(200);
    MemoryChunk* guard = h.InternalAllocate(200);
    (void)guard;
    h.InternalFree(a);
    h.InternalFree(c);             // merges with a into one chunk
    EXPECT_EQ(FreeChunks(h), 2u);  // the merged chunk and the top
    EXPECT_EQ(Walk(h)[0], (ChunkInfo{uintptr_t(a), 2 * 256, false}));
    EXPECT_TRUE(h.CheckIntegrity());
    h.InternalFree(d);  // merges backward with a+c
    EXPECT_EQ(Walk(h)[0], (ChunkInfo{uintptr_t(a), 3 * 256, false}));
    EXPECT_TRUE(h.CheckIntegrity());
    // A block next to the top merges into it.
    MemoryChunk* top = h.GetTop();
    MemoryChunk* last = h.InternalAllocate(1000);  // from the 768-byte hole? no: too large, from the top
    EXPECT_EQ(last, top);
    h.InternalFree(last);
    EXPECT_EQ(h.GetTop(), top);
    EXPECT_TRUE(h.CheckIntegrity());
}

TEST(HeapAllocate, ReusesFreedChunksByBin)
{
    HeapBuffer b(256 * 1024);
    Heap& h = b.heap;
    MemoryChunk* small = h.InternalAllocate(100);  // 160
    h.InternalAllocate(10);
    MemoryChunk* large = h.InternalAllocate(5000);  // 5056, large
    h.InternalAllocate(10);
    MemoryChunk* huge = h.InternalAllocate(20000);
    h.InternalAllocate(10);
    h.InternalFree(small);
    h.InternalFree(large);
    h.InternalFree(huge);
    // Exact fit from the unsorted list.
    EXPECT_EQ(h.InternalAllocate(100), small);
    // A smaller large request splits the smallest fitting large chunk; the rest stays free.
    MemoryChunk* part = h.InternalAllocate(3000);
    EXPECT_EQ(part, large);
    EXPECT_EQ(part->muiSize, Heap::RequestToChunkSize(3000));
    EXPECT_TRUE(h.CheckIntegrity());
    // A small request is carved from a larger free chunk found through the bin map.
    MemoryChunk* carved = h.InternalAllocate(64);
    EXPECT_TRUE(Addr(carved) >= Addr(large) && Addr(carved) < Addr(huge) + 20032);
    EXPECT_TRUE(h.CheckIntegrity());
}

TEST(HeapReallocate, ShrinkGrowAndMoveKeepContents)
{
    HeapBuffer b(64 * 1024);
    Heap& h = b.heap;
    MemoryChunk* c = h.InternalAllocate(1000);  // 1056
    std::memset(c->UserArea(), 0x5A, 1000);
    // Shrinking by less than 64 bytes keeps the chunk size.
    EXPECT_EQ(h.InternalReAllocate(c, 970), c);
    EXPECT_EQ(c->muiSize, 1056u);
    EXPECT_EQ(c->muiRequestedSize, 970u);
    // Shrinking by 64 or more gives the tail back (here into the top).
    EXPECT_EQ(h.InternalReAllocate(c, 900), c);
    EXPECT_EQ(c->muiSize, 960u);
    EXPECT_EQ(h.GetTop(), c->Next());
    // Growing into the top needs 64 spare bytes beyond the new size.
    EXPECT_EQ(h.InternalReAllocate(c, 5000), c);
    EXPECT_EQ(h.GetAllocated(), Heap::RequestToChunkSize(5000));
    EXPECT_TRUE(h.CheckIntegrity());
    // Blocked by a neighbour in use: the block moves and keeps its bytes.
    MemoryChunk* neighbour = h.InternalAllocate(10);
    MemoryChunk* moved = h.InternalReAllocate(c, 9000);
    EXPECT_NE(moved, c);
    for (int i = 0; i < 900; ++i)
    {
        ASSERT_EQ(static_cast<uint8_t*>(moved->UserArea())[i], 0x5A);
    }
    // A free neighbour other than the top is absorbed in place.
    h.InternalFree(neighbour);
    MemoryChunk* x = h.InternalAllocate(100);
    MemoryChunk* y = h.InternalAllocate(500);
    h.InternalAllocate(10);
    h.InternalFree(y);
    EXPECT_EQ(h.InternalReAllocate(x, 400), x);
    EXPECT_TRUE(h.CheckIntegrity());
    EXPECT_EQ(h.GetAllocated(), Heap::RequestToChunkSize(9000) + Heap::RequestToChunkSize(400) + 64);
}

TEST(HeapReallocate, GrowIntoTopNeedsSpareBytes)
{
    HeapBuffer b(4096);
    Heap& h = b.heap;
    MemoryChunk* c = h.InternalAllocate(100);
    const uint32_t room = c->muiSize + h.GetTop()->muiSize;  // 4064
    // room - 64 is the largest chunk that still leaves the top its 64 bytes.
    EXPECT_EQ(h.InternalReAllocate(c, room - 64 - 32), c);
    EXPECT_EQ(h.GetTop()->muiSize, 64u);
    EXPECT_TRUE(h.CheckIntegrity());
}

TEST(HeapBack, OutOfOrderReleaseKeepsTheTop)
{
    HeapBuffer b(64 * 1024);
    Heap& h = b.heap;
    const std::vector<ChunkInfo> first = Walk(h);
    MemoryChunk* front = h.InternalAllocate(300);
    MemoryChunk* oldest = h.InternalBackAllocate(1000);
    MemoryChunk* middle = h.InternalBackAllocate(1000);
    MemoryChunk* youngest = h.InternalBackAllocate(1000);
    h.InternalFree(oldest);  // borders the end sentinel while a younger back block remains
    EXPECT_TRUE(h.CheckIntegrity());
    h.InternalFree(youngest);  // into the top
    EXPECT_TRUE(h.CheckIntegrity());
    h.InternalFree(middle);  // into the top, which then also takes the free oldest chunk
    EXPECT_TRUE(h.CheckIntegrity());
    h.InternalFree(front);
    EXPECT_EQ(Walk(h), first);
    EXPECT_TRUE(h.CheckIntegrity());
}

TEST(HeapBack, OutOfOrderReleasedChunkServesLaterRequests)
{
    HeapBuffer b(64 * 1024);
    Heap& h = b.heap;
    MemoryChunk* oldest = h.InternalBackAllocate(1000);
    MemoryChunk* younger = h.InternalBackAllocate(1000);
    h.InternalFree(oldest);
    MemoryChunk* reuse = h.InternalAllocate(1000);
    EXPECT_EQ(reuse, oldest);
    EXPECT_TRUE(h.CheckIntegrity());
    h.InternalFree(reuse);
    h.InternalFree(younger);
    EXPECT_EQ(Walk(h).size(), 1u);
}

TEST(HeapReset, ForgetsEveryBlock)
{
    HeapBuffer b(64 * 1024);
    Heap& h = b.heap;
    const std::vector<ChunkInfo> first = Walk(h);
    h.InternalFree(h.InternalAllocate(500));
    h.InternalAllocate(700);
    h.InternalBackAllocate(700);
    h.Reset();
    EXPECT_EQ(Walk(h), first);
    EXPECT_EQ(h.GetAllocated(), 0u);
    // Until its first free the heap is again a pure bump allocator.
    EXPECT_EQ(Addr(h.InternalAllocate(10)), b.Base());
}

// ---------------------------------------------------------------------------------------------------
// Reports

namespace
{
void Label(MemoryChunk* c, const char* label, uint32_t line)
{
    c->mszLabel = label;
    c->muiFlags = (c->muiFlags & 0xFFFF) | MemoryChunk::kLabelled | (line << 16);
}
}  // namespace

TEST(HeapReport, DumpAllocationsListsEveryChunk)
{
    memtest::ReportFolderScope reports;
    HeapBuffer b(8192);
    Heap& h = b.heap;
    MemoryChunk* a = h.InternalAllocate(40);
    MemoryChunk* freed = h.InternalAllocate(100);
    MemoryChunk* labelled = h.InternalAllocate(50);
    MemoryChunk* unloaded = h.InternalAllocate(10);
    h.InternalAllocate(1);
    h.InternalFree(freed);
    Label(labelled, "Owner.cpp", 77);
    static const char kUnloaded[] =
        "\x0c"
        "gone";
    Label(unloaded, kUnloaded, 5);
    h.DumpAllocations("report.txt");
    char expected[2048];
    const uint32_t base = uint32_t(uintptr_t(b.Base()));
    const uint32_t top = uint32_t(uintptr_t(h.GetTop()));
    std::snprintf(expected, sizeof(expected),
                  "Memory base address: 0x%08X\nAllocated memory: %u\n"
                  "Allocated memory (up to top, includes fragmentation): %u\nHeap size: %d\n"
                  "            Alloc    Actual\n"
                  "Address     Size     Size     Owner:FileLineNo\n"
                  "0x%08X        96          ??unknown??\n"
                  "0x%08X (     160)          !!!!!free!!!!!\n"
                  "0x%08X        50       96 Owner.cpp:77\n"
                  "0x%08X        10       64 <unloaded>:5\n"
                  "0x%08X        64          ??unknown??\n"
                  "0x%08X (%8u)          !!!!!free!!!!!\n",
                  base, 96 + 96 + 64 + 64, top - base, 8192, uint32_t(uintptr_t(a)), base + 96, base + 256,
                  base + 352, base + 416, top, h.GetTop()->muiSize);
    EXPECT_EQ(memtest::ReadFile(reports.File("report.txt")), expected);
    // The label was replaced in the header itself.
    EXPECT_STREQ(unloaded->mszLabel, "<unloaded>");
}

TEST(HeapReport, OutputAllocationsAndProfileGoToTheDebugOutput)
{
    HeapBuffer b(8192);
    Heap& h = b.heap;
    {
        memtest::ReportCapture empty;
        h.OutputAllocations();
        h.OutputMemProfile();
        EXPECT_EQ(empty.text, "");  // an empty heap reports nothing
    }
    h.InternalAllocate(40);
    Label(h.InternalAllocate(50), "Owner", 9);
    h.InternalAllocate(40);
    memtest::ReportCapture out;
    h.OutputAllocations();
    const uint32_t base = uint32_t(uintptr_t(b.Base()));
    char expected[512];
    std::snprintf(expected, sizeof(expected),
                  "0x%08X %d %d %d\n0 96 <unknown> 0\n96 50 Owner 9\n192 96 <unknown> 0\n0 0 _nil 0\n", base,
                  288, 288, 8192 - 32 - 288);
    EXPECT_EQ(out.text, expected);
    out.text.clear();
    h.OutputMemProfile();
    EXPECT_EQ(out.text, "Size\tCount\n64\t3\n>32K\t0\nTotal\t3\n");
}

TEST(HeapReport, MemProfileCountsBySize)
{
    HeapBuffer b(256 * 1024);
    Heap& h = b.heap;
    h.InternalAllocate(10);  // chunk 64 → index 1
    h.InternalAllocate(10);
    h.InternalAllocate(100);    // chunk 160 → index 4
    h.InternalAllocate(70000);  // beyond the table → last entry
    unsigned long counts[2048];
    h.CalcMemProfile(counts, 5, 2048);
    EXPECT_EQ(counts[1], 2u);
    EXPECT_EQ(counts[4], 1u);
    EXPECT_EQ(counts[2047], 1u);
    memtest::ReportFolderScope reports;
    h.DumpMemProfile("profile.csv");
    EXPECT_EQ(memtest::ReadFile(reports.File("profile.csv")), "Size;Count\n32;2\n128;1\n>32K;1\nTotal;4\n");
}

TEST(HeapIntegrity, DetectsABrokenFoot)
{
    HeapBuffer b(8192);
    Heap& h = b.heap;
    MemoryChunk* a = h.InternalAllocate(100);
    h.InternalAllocate(100);
    h.InternalFree(a);
    EXPECT_TRUE(h.CheckIntegrity());
    a->Next()->muiPrevSize += 32;
    memtest::ReportCapture quiet;
    EXPECT_FALSE(h.CheckIntegrity());
    EXPECT_NE(quiet.text.find("foot"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------------
// Exhaustion: a fatal stop that names the request and writes the heap report.

using HeapDeathTest = ::testing::Test;

TEST(HeapDeathTest, ExhaustedTopStopsWithReport)
{
    memtest::ReportFolderScope reports;
    HeapBuffer b(4096);
    Heap& h = b.heap;
    h.InternalAllocate(1000);
    {
        memtest::ReportOnStderrAtStop echo(reports.File("MemDump_HeapFull.txt"));
        EXPECT_DEATH(h.InternalAllocate(3000),
                     "exhausted: front allocation of 3000 bytes \\(chunk 3040\\).*\nHeap size: 4096\n");
    }
    EXPECT_DEATH(h.InternalBackAllocate(3000), "exhausted: back allocation of 3000 bytes");
    // The top keeps 64 bytes beyond any carve: a request of exactly the top's size fails.
    const uint32_t top = h.GetTop()->muiSize;
    EXPECT_DEATH(h.InternalAllocate(top - 32), "exhausted");
    EXPECT_DEATH(h.InternalAllocate(top - 32 - 63), "exhausted");
    h.InternalAllocate(top - 32 - 64);
    EXPECT_TRUE(h.CheckIntegrity());
}

TEST(HeapDeathTest, FragmentedFreeChunksDoNotServeALargerRequest)
{
    memtest::ReportFolderScope reports;
    HeapBuffer b(8192);
    Heap& h = b.heap;
    MemoryChunk* a = h.InternalAllocate(2000);
    h.InternalAllocate(10);
    MemoryChunk* c = h.InternalAllocate(2000);
    h.InternalAllocate(10);
    h.InternalFree(a);
    h.InternalFree(c);
    // Two free chunks of 2048 bytes together would hold 3900 bytes; the top (3936) lacks its 64 spare.
    EXPECT_EQ(h.GetTop()->muiSize, 3936u);
    EXPECT_DEATH(h.InternalAllocate(3900), "exhausted: front allocation of 3900 bytes");
}

TEST(HeapDeathTest, ResizeThatMustMoveNamesTheResize)
{
    memtest::ReportFolderScope reports;
    HeapBuffer b(4096);
    Heap& h = b.heap;
    MemoryChunk* c = h.InternalAllocate(1000);
    h.InternalAllocate(10);
    EXPECT_DEATH(h.InternalReAllocate(c, 3000), "exhausted: resize of 3000 bytes");
}

TEST(HeapDeathTest, FreeingABlockTwiceStops)
{
    HeapBuffer b(8192);
    Heap& h = b.heap;
    MemoryChunk* a = h.InternalAllocate(100);
    h.InternalAllocate(100);
    h.InternalFree(a);
    EXPECT_DEATH(h.InternalFree(a), "not in use \\(freed twice\\?\\)");
}
