#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "Libraries/Base/Memory/MMBlockOwners.h"
#include "Libraries/Base/Memory/MemoryTestUtil.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Platform/OS/OSArena.h"

using memory::Heap;
using memory::MemoryChunk;
using memtest::HeapBuffer;
using memtest::ScopedCurrentHeap;

namespace
{
MemoryChunk* ChunkOf(void* p)
{
    return reinterpret_cast<MemoryChunk*>(static_cast<uint8_t*>(p) - 32);
}
}  // namespace

TEST(MMInitialize, HeapsOverBothArenas)
{
    MMInitialize();
    ASSERT_TRUE(gbIsMemInitialized);
    Heap& main = memory::gMemoryHeap;
    const uintptr_t base = uintptr_t(main.GetBase());
    EXPECT_EQ(base % 32, 0u);
    // The main heap ends where the arena now starts and leaves 0xC0000 bytes (give or take the
    // rounding to 32) at the arena's top.
    EXPECT_EQ(uintptr_t(OSGetArenaLo()), base + main.GetSize());
    const uintptr_t hi = uintptr_t(OSGetArenaHi());
    EXPECT_GE(hi - uintptr_t(OSGetArenaLo()), 0xC0000u);
    EXPECT_LT(hi - uintptr_t(OSGetArenaLo()), 0xC0000u + 32);
    EXPECT_EQ(main.GetSize() + 0xC0000u + 32 > platform::os::kMEM1ArenaSize - 32, true);
    Heap& second = memory::gExpendedHeap;
    EXPECT_GE(uintptr_t(second.GetBase()), uintptr_t(OSGetMEM2ArenaLo()));
    EXPECT_LE(uintptr_t(second.GetBase()) + second.GetSize(), uintptr_t(OSGetMEM2ArenaHi()));
    EXPECT_GT(second.GetSize(), platform::os::kMEM2ArenaSize - 4096);
    EXPECT_EQ(memory::GetExpendedHeap(), &second);
    EXPECT_EQ(second.GetBase(), memory::gExpendedHeapMemory);
    EXPECT_EQ(Heap::mspCurrent, &main);
    EXPECT_TRUE(main.CheckIntegrity());
    EXPECT_TRUE(second.CheckIntegrity());
}

TEST(MMInitializeDeathTest, ArenaSizesFromTheHook)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process whose arenas are not yet used
    EXPECT_EXIT(
        {
            platform::os::SetArenaSizes(2 * 1024 * 1024, 1024 * 1024);
            MMInitialize();
            const bool ok = memory::gMemoryHeap.GetSize() == 2 * 1024 * 1024 - 0xC0000 &&
                            memory::gExpendedHeap.GetSize() < 1024 * 1024 &&
                            memory::gExpendedHeap.GetSize() > 1024 * 1024 - 256;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(MMMalloc, FrontBackAndQueries)
{
    HeapBuffer b(256 * 1024);
    ScopedCurrentHeap current(&b.heap);
    void* a = MMMalloc(1000);
    void* k = MMBackMalloc(1000);
    EXPECT_EQ(a, b.Base() + 32);
    EXPECT_EQ(static_cast<uint8_t*>(k), b.Base() + 256 * 1024 - 32 - 1056 + 32);
    EXPECT_EQ(MMGetWorkMaxAlloc(), 2 * 1056u);
    EXPECT_EQ(MMGetHeapSize(), 256u * 1024);
    EXPECT_EQ(MMGetFreeHeapSize(), 256u * 1024 - 2 * 1056);
    MMFree(a);
    EXPECT_EQ(MMGetWorkMaxAlloc(), 1056u);
    EXPECT_EQ(MMGetMaxAlloc(), 2 * 1056u);
    MMFree(k);
    MMFree(nullptr);
    // Without a small-block manager a 0-byte request is a minimum heap block.
    void* z = MMMalloc(0);
    EXPECT_EQ(ChunkOf(z)->muiSize, 64u);
    MMFree(z);
    EXPECT_TRUE(MMAddAllocationSizeAssert(1, 2));
    MMClearAllocationSizeAsserts();
    MMInitializeDeviceMemory();
}

// The mark of what the heaps hold tells a leak from what was there before: blocks of either heap and small
// blocks made since count, a block held at the mark and freed since does not hide one made since.
TEST(MMHeldMemoryMark, CountsWhatWasMadeSinceAndNotGivenBack)
{
    MMInitialize();
    void* before = MMMalloc(5000);
    const memory::HeldMemoryMark mark;
    EXPECT_EQ(mark.HeldSince().muiBlocks, 0u);
    MMFree(before);
    void* big = MMMalloc(100000);
    void* small = MMMalloc(100);
    void* second = nullptr;
    {
        memory::HeapChange bank(&memory::gExpendedHeap);
        second = MMMalloc(70000);
    }
    EXPECT_TRUE(memory::gExpendedHeap.Contains(second));
    const memory::HeldMemory held = mark.HeldSince();
    EXPECT_EQ(held.muiBlocks, 3u);
    EXPECT_GE(held.muiBytes, 100000u + 70000u + 100u);
    EXPECT_LE(held.muiBytes, 100000u + 70000u + 128u);
    MMFree(big);
    EXPECT_EQ(mark.HeldSince().muiBlocks, 2u);
    MMFree(small);
    MMFree(second);
    EXPECT_EQ(mark.HeldSince().muiBlocks, 0u);
    EXPECT_EQ(mark.HeldSince().muiBytes, 0u);
}

// Blocks made while an owner is current stay its own wherever they are freed or resized; blocks made with
// no owner, or with another, are not counted for it; the record ends with the switch.
TEST(MMBlockOwners, CountWhatAnOwnersWorkMadeUntilItIsFreed)
{
    MMInitialize();
    memory::SetBlockOwnersRecorded(true);
    void* small = nullptr;
    void* big = nullptr;
    void* grown = nullptr;
    {
        const memory::BlockOwnerScope work(1);
        small = MMMalloc(100);
        big = MMMalloc(5000);
        grown = MMMalloc(40);
        const memory::BlockOwnerScope nobody(0);
        MMFree(MMMalloc(64));  // no one's, even freed inside the owner's scope
    }
    void* others = nullptr;
    {
        const memory::BlockOwnerScope work(2);
        others = MMMalloc(300);
    }
    void* nobodys = MMMalloc(200);
    memory::HeldMemory held = memory::HeldByBlockOwner(1);
    EXPECT_EQ(held.muiBlocks, 3u);
    EXPECT_EQ(held.muiBytes, 5140u);
    grown = MMRealloc(grown, 9000);  // outside the owner's scope: still its block
    MMFree(small);
    held = memory::HeldByBlockOwner(1);
    EXPECT_EQ(held.muiBlocks, 2u);
    EXPECT_EQ(held.muiBytes, 14000u);
    EXPECT_EQ(memory::HeldByBlockOwner(2).muiBlocks, 1u);
    memory::ForgetBlockOwner(2);
    EXPECT_EQ(memory::HeldByBlockOwner(2).muiBlocks, 0u);
    MMFree(big);
    MMFree(grown);
    EXPECT_EQ(memory::HeldByBlockOwner(1).muiBlocks, 0u);
    {
        const memory::BlockOwnerScope work(1);
        void* unrecorded = nullptr;
        memory::SetBlockOwnersRecorded(false);
        unrecorded = MMMalloc(100);
        EXPECT_EQ(memory::HeldByBlockOwner(1).muiBlocks, 0u);
        MMFree(unrecorded);
    }
    MMFree(others);
    MMFree(nobodys);
}

TEST(MMRealloc, NullZeroAndContents)
{
    HeapBuffer b(256 * 1024);
    ScopedCurrentHeap current(&b.heap);
    uint8_t* p = static_cast<uint8_t*>(MMRealloc(nullptr, 300));
    EXPECT_EQ(p, b.Base() + 32);  // as MMMalloc
    for (int i = 0; i < 300; ++i)
    {
        p[i] = uint8_t(i);
    }
    MMMalloc(10);  // blocks growth in place
    uint8_t* q = static_cast<uint8_t*>(MMRealloc(p, 5000));
    EXPECT_NE(q, p);
    for (int i = 0; i < 300; ++i)
    {
        ASSERT_EQ(q[i], uint8_t(i));
    }
    const uint32_t before = b.heap.GetAllocated();
    EXPECT_EQ(MMRealloc(q, 0), nullptr);
    EXPECT_EQ(b.heap.GetAllocated(), before - Heap::RequestToChunkSize(5000));
}

TEST(MMHeapChange, BlocksRememberTheirHeap)
{
    HeapBuffer mainBuf(256 * 1024);
    HeapBuffer second(256 * 1024);
    ScopedCurrentHeap current(&mainBuf.heap);
    void* p;
    void* inner;
    {
        memory::HeapChange outer(&second.heap);
        p = MMMalloc(1000);
        {
            memory::HeapChange nested(&mainBuf.heap);
            inner = MMMalloc(100);
            EXPECT_EQ(Heap::mspCurrent, &mainBuf.heap);
        }
        EXPECT_EQ(Heap::mspCurrent, &second.heap);
        memory::HeapChange keep(nullptr);  // only holds the mutex
        EXPECT_EQ(Heap::mspCurrent, &second.heap);
    }
    EXPECT_EQ(Heap::mspCurrent, &mainBuf.heap);
    EXPECT_TRUE(second.heap.Contains(p));
    EXPECT_TRUE(mainBuf.heap.Contains(inner));
    // Resized while the other heap is current, the block stays in the heap its header names.
    void* grown = MMRealloc(p, 20000);
    EXPECT_TRUE(second.heap.Contains(grown));
    EXPECT_EQ(mainBuf.heap.GetAllocated(), Heap::RequestToChunkSize(100));
    MMFree(grown);
    MMFree(inner);
    EXPECT_EQ(second.heap.GetAllocated(), 0u);
    EXPECT_EQ(mainBuf.heap.GetAllocated(), 0u);
    EXPECT_TRUE(second.heap.CheckIntegrity());
}

TEST(MMHeapChange, HoldsTheAllocatorMutexForItsWholeScope)
{
    MMInitialize();
    auto otherThreadCanLock = []
    {
        bool taken = false;
        std::thread t(
            [&]
            {
                taken = Heap::mAllocMutex.TryLock();
                if (taken)
                {
                    Heap::mAllocMutex.Unlock();
                }
            });
        t.join();
        return taken;
    };
    {
        memory::HeapChange scope(memory::GetExpendedHeap());
        EXPECT_FALSE(otherThreadCanLock());
        void* p = MMMalloc(10);  // the same thread may lock again
        MMFree(p);
    }
    EXPECT_TRUE(otherThreadCanLock());
}

TEST(MMFree, ExcludedAndIncludedRanges)
{
    HeapBuffer b(256 * 1024);
    ScopedCurrentHeap current(&b.heap);
    uint8_t* start = static_cast<uint8_t*>(MMMalloc(4000));
    uint8_t* inside = static_cast<uint8_t*>(MMMalloc(100));
    uint8_t* included = static_cast<uint8_t*>(MMMalloc(100));
    uint8_t* after = static_cast<uint8_t*>(MMMalloc(100));
    memory::SetExcludedMemory(start, uint32_t(after - start));
    const uint32_t all = b.heap.GetAllocated();
    MMFree(start + 1);  // strictly inside: ignored
    MMFree(inside);
    EXPECT_EQ(b.heap.GetAllocated(), all);
    EXPECT_EQ(MMRealloc(inside, 50), nullptr);
    EXPECT_EQ(b.heap.GetAllocated(), all);
    // The included sub-range inside the excluded one is freed normally.
    memory::SetIncludedMemory(included - 32, 200);
    MMFree(included);
    EXPECT_EQ(b.heap.GetAllocated(), all - 160);
    // The range's first byte is not inside it.
    MMFree(start);
    EXPECT_EQ(b.heap.GetAllocated(), all - 160 - 4032);
    MMFree(after);  // the end is not inside either
    EXPECT_EQ(b.heap.GetAllocated(), all - 160 - 4032 - 160);
    memory::SetExcludedMemory(nullptr, 0);
    memory::SetIncludedMemory(nullptr, 0);
    MMFree(inside);
    EXPECT_EQ(b.heap.GetAllocated(), 0u);
}

// The small-block fast free skips the range tests only while no page block meets the ranges: a range
// laid over a page that exists already, and a page made inside a range that the manager has seen.
TEST(MMFree, ExcludedRangeOverSmallBlocks)
{
    memtest::MicroFixture f;
    memory::MicroMemoryManager* m = f.Manager();
    uint8_t* const heapEnd = f.buffer.Base() + f.buffer.mSize;
    void* keep = MMMalloc(64);
    void* blocks[3] = {MMMalloc(64), MMMalloc(64), MMMalloc(64)};
    ASSERT_EQ(f.ClassOf(blocks[0]), 64u);
    memory::SetExcludedMemory(f.buffer.Base(), f.buffer.mSize);
    MMFree(blocks[0]);
    EXPECT_EQ(m->GetAllocationsOfSize(64), 4u);
    // A block in the included sub-range is freed; the others stay ignored.
    memory::SetIncludedMemory(static_cast<uint8_t*>(blocks[1]) - 1, 2);
    MMFree(blocks[1]);
    MMFree(blocks[2]);
    EXPECT_EQ(m->GetAllocationsOfSize(64), 3u);
    memory::SetIncludedMemory(nullptr, 0);
    memory::SetExcludedMemory(nullptr, 0);
    MMFree(blocks[0]);
    MMFree(blocks[2]);
    EXPECT_EQ(m->GetAllocationsOfSize(64), 1u);

    // Blocks go out from the page end downward, so the page ends right after keep: the range starts
    // beyond it, where the next page block will lie.
    uint8_t* const beyond = static_cast<uint8_t*>(keep) + 64;
    memory::SetExcludedMemory(beyond, uint32_t(heapEnd - beyond));
    MMFree(MMMalloc(64));  // the manager looks at the new ranges: its page meets none
    EXPECT_EQ(m->GetAllocationsOfSize(64), 1u);
    void* later[2] = {MMMalloc(128), MMMalloc(128)};
    ASSERT_GT(static_cast<uint8_t*>(later[1]), beyond);
    MMFree(later[1]);
    EXPECT_EQ(m->GetAllocationsOfSize(128), 2u);
    memory::SetExcludedMemory(nullptr, 0);
    MMFree(later[1]);
    MMFree(later[0]);
    MMFree(keep);
    EXPECT_EQ(m->GetAllocationsOfSize(64) + m->GetAllocationsOfSize(128), 0u);
    EXPECT_TRUE(m->FreeListIntegrityCheck());
}

TEST(MMFree, LogicBuffer)
{
    HeapBuffer b(1024 * 1024);
    ScopedCurrentHeap current(&b.heap);
    // Before the buffer exists every block is freed normally.
    EXPECT_EQ(memory::GetLogicBuffer(), nullptr);
    MMFree(MMMalloc(100));
    EXPECT_EQ(b.heap.GetAllocated(), 0u);

    memory::SetIntSettingOverride("WIIDllLogicSize", 1000);
    memory::SetIntSettingOverride("WIILogicSize", 50000);
    MMInitializeLogicMemory(true);
    int8_t* buffer = memory::GetLogicBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(memory::GetLogicBufferSize(), 1000u + 4096);
    EXPECT_EQ(ChunkOf(buffer)->muiRequestedSize, 5096u);
    const uint32_t all = b.heap.GetAllocated();
    MMFree(buffer + 1);
    MMFree(buffer + memory::GetLogicBufferSize());  // one past the end counts as inside
    EXPECT_EQ(b.heap.GetAllocated(), all);
    MMFree(buffer);  // the buffer's own address is not inside: it is freed
    EXPECT_EQ(b.heap.GetAllocated(), 0u);

    MMInitializeLogicMemory(false);
    EXPECT_EQ(memory::GetLogicBufferSize(), 50000u + 4096);
    MMFree(memory::GetLogicBuffer());
    memory::gpi8LogicCodeMemoryWII = nullptr;
    memory::ui32GameCodeSize = 0xFFFFFFFF;
}

TEST(MMDump, ToTheDebugOutputOrAFile)
{
    HeapBuffer b(8192);
    ScopedCurrentHeap current(&b.heap);
    MMMalloc(10);
    {
        memtest::ReportCapture out;
        MMDumpAllocations(nullptr);
        EXPECT_NE(out.text.find("0 64 <unknown> 0\n0 0 _nil 0\n"), std::string::npos);
        out.text.clear();
        MMDumpMemProfile(nullptr);
        EXPECT_EQ(out.text, "Size\tCount\n32\t1\n>32K\t0\nTotal\t1\n");
    }
    memtest::ReportFolderScope reports;
    MMDumpAllocations("alloc.txt");
    MMDumpMemProfile("profile.txt");
    EXPECT_NE(memtest::ReadFile(reports.File("alloc.txt")).find("??unknown??"), std::string::npos);
    EXPECT_EQ(memtest::ReadFile(reports.File("profile.txt")), "Size;Count\n32;1\n>32K;0\nTotal;1\n");
}

TEST(MMMallocDeathTest, ExhaustedHeapStopsAndNamesTheRequest)
{
    memtest::ReportFolderScope reports;
    HeapBuffer b(64 * 1024);
    ScopedCurrentHeap current(&b.heap);
    MMMalloc(1000);
    {
        memtest::ReportOnStderrAtStop echo(reports.File("MemDump_HeapFull.txt"));
        EXPECT_DEATH(MMMalloc(100000),
                     "exhausted: front allocation of 100000 bytes.*\nAllocated memory: 1056\n.*!!!!!free!!!!!");
    }
    EXPECT_DEATH(MMBackMalloc(70000), "exhausted: back allocation of 70000 bytes");
    void* p = MMMalloc(100);
    MMMalloc(10);
    EXPECT_DEATH(MMRealloc(p, 65000), "exhausted: resize of 65000 bytes");
    // Sizes near the top of the address space exhaust the heap too, instead of wrapping to a small block.
    EXPECT_DEATH(MMMalloc(0xFFFFFFF0ul), "exhausted: front allocation of 4294967280 bytes");
    EXPECT_DEATH(MMBackMalloc(0xFFFFFFFFul), "exhausted: back allocation of 4294967295 bytes");
    EXPECT_DEATH(MMRealloc(p, 0xFFFFFFC1ul), "exhausted: resize of 4294967233 bytes");
}

TEST(MMSettings, ReadsTheSettingsStore)
{
    char key[] = "MEMORYTESTSTOREDKEY";
    char value[] = "0x20";
    DTIniFile::GetInstance().SetNode(key, value);
    EXPECT_EQ(memory::GetIntSetting("MemoryTestStoredKey", 5), 32);
    memory::SetIntSettingOverride("MemoryTestStoredKey", 6);
    EXPECT_EQ(memory::GetIntSetting("MemoryTestStoredKey", 5), 6);
    memory::ClearIntSettingOverrides();
}

TEST(MMSettings, OverridesWinAndMatchOverTheKeysLength)
{
    EXPECT_EQ(memory::GetIntSetting("MemoryTestUnknownKey", 42), 42);
    memory::SetIntSettingOverride("MEMORYTESTKEYLONG", 7);
    EXPECT_EQ(memory::GetIntSetting("memorytestkey", 1), 7);  // matched over the request's length
    memory::SetIntSettingOverride("MemoryTestKeyLong", 9);
    EXPECT_EQ(memory::GetIntSetting("MemoryTestKeyLong", 1), 9);
    memory::ClearIntSettingOverrides();
    EXPECT_EQ(memory::GetIntSetting("MemoryTestKey", 1), 1);
}
