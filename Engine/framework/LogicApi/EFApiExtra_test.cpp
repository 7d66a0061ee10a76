// gApiExtra through its table: heaps made from logic's memory, the unique-id allocators, item names,
// assertions that stop the program, and the hooks that are empty in this build.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/framework/LogicApi/ApiModule_testutil.h"
#include "Engine/Libraries/H/Kernel/LogicModuleTestUtil.h"
#include "Engine/framework/LogicApi/EFApiReport.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/World/GameObjectWorld_testutil.h"
#include "Libraries/Base/Memory/MMMemory.h"

namespace
{
// Views the raw slot array as the typed table, so the tests call through the same slots as logic
// does.
const ApiExtra_& X()
{
    return *reinterpret_cast<const ApiExtra_*>(gApiExtra);
}

using ApiExtraTest = apitest::ApiTablesTest;
}  // namespace

TEST_F(ApiExtraTest, AHeapInLogicsMemoryServesAllocationsWhileItIsCurrent)
{
    // 256 KB that must outlive the heap, since the heap's record and its allocations lie inside
    // this block.
    std::vector<uint8_t> block(256u << 10);
    // The start is moved by 3 bytes to force a misaligned address; the size shrinks by the same 3
    // so that the heap still ends within the block.
    memory::Heap* heap = X().CreateHeapFromMemoryAllocation(block.data() + 3, block.size() - 3);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(heap) % alignof(memory::Heap), 0u) << "the record is aligned";
    // Together with the lower bound below, this allows the record to move forward by no more than
    // one alignment step from the given start.
    EXPECT_LE(reinterpret_cast<uint8_t*>(heap), block.data() + 3 + alignof(memory::Heap))
        << "the record at the start of the block";
    EXPECT_GE(reinterpret_cast<uint8_t*>(heap), block.data() + 3);
    const uint8_t* begin = block.data();
    const uint8_t* end = block.data() + block.size();
    // Half-open range test: the address just past the block counts as outside.
    auto inside = [&](const void* p) { return p >= static_cast<const void*>(begin) && p < static_cast<const void*>(end); };
    void* big = X().AllocFromHeap(heap, 4096, "logic.cpp", 12);
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(inside(big)) << "a large block from that heap";
    std::memset(big, 0x5A, 4096);
    void* grown = X().ReallocFromHeap(heap, big, 8192, "logic.cpp", 13);
    ASSERT_TRUE(inside(grown));
    // Byte 4095 is the last one of the original 4096, so the whole old block must have been
    // carried over when it grew to 8192.
    EXPECT_EQ(static_cast<uint8_t*>(grown)[4095], 0x5A) << "contents kept";
    X().FreeFromHeap(heap, grown);

    // The returned change record is what ResetHeap needs to bring the previous heap back.
    memory::HeapChange* change = X().SwapHeap(heap);
    ASSERT_NE(change, nullptr);
    void* p = X().EngineMallocFromMacro(5000, "logic.cpp", 20);
    EXPECT_TRUE(inside(p)) << "the engine allocator serves from the swapped heap";
    // Freed before the heaps are switched back, because EngineFree is not told which heap the
    // block came from.
    X().EngineFree(p);
    // Takes the address of the pointer so that it can also clear it, which the next check relies
    // on.
    X().ResetHeap(&change);
    EXPECT_EQ(change, nullptr);
    void* q = X().EngineMallocFromMacro(5000, "logic.cpp", 21);
    EXPECT_FALSE(inside(q)) << "the previous heap is current again";
    X().EngineFree(q);

    // Null and too small: a defined answer, nothing written.
    EXPECT_EQ(X().CreateHeapFromMemoryAllocation(nullptr, 4096), nullptr);
    uint8_t tiny[64];
    // 64 bytes are too few for a heap, so creation has to fail and not write past the array.
    EXPECT_EQ(X().CreateHeapFromMemoryAllocation(tiny, sizeof(tiny)), nullptr);
    EXPECT_EQ(X().CreateHeapFromMemorySlot(nullptr), nullptr);
    EXPECT_EQ(X().SwapHeap(nullptr), nullptr);
    EXPECT_EQ(X().AllocFromHeap(nullptr, 16, nullptr, 0), nullptr);
    X().ResetHeap(nullptr);
    X().FreeFromHeap(nullptr, &tiny);
    EXPECT_EQ(X().MicroMemoryManagerCheckIntegrity(), 1);
    EXPECT_GE(X().GetHeapSize(), X().GetFreeHeapSize());
    EXPECT_GE(X().GetMaxAlloc(), X().GetWorkMaxAlloc());
}

TEST_F(ApiExtraTest, UniqueIdAllocatorsHandOutTheirIds)
{
    // Three ids, 0 to 2. After 0 and 1 are reserved and 0 is released, the next answer is still 2,
    // because the search goes on from the cursor and not from the lowest free id. Then it wraps
    // and finds 0.
    void* a = X().CreateUniqueIdAllocator(3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(X().ReserveId(a), 0ul);
    EXPECT_EQ(X().ReserveId(a), 1ul);
    EXPECT_EQ(X().ReleaseId(a, 0), 1);
    EXPECT_EQ(X().ReserveId(a), 2ul) << "round robin from the cursor";
    EXPECT_EQ(X().ReserveId(a), 0ul) << "wrapping at the maximum";
    X().DestroyUniqueIdAllocator(a);
    // The values just outside the accepted range: 0 is too small and 4097 too large.
    for (unsigned long bad : {0ul, 4097ul})
    {
        EXPECT_EQ(X().CreateUniqueIdAllocator(bad), nullptr) << bad;
    }
    // All bits set is the failure answer, since 0 is a valid id.
    EXPECT_EQ(X().ReserveId(nullptr), 0xFFFFFFFFul);

    struct Case
    {
        unsigned char firstByte;
        unsigned short count;
        // ReserveUniqueId works on a caller-owned bit array in which a set bit is a taken id. A
        // count of 63 is refused with 65535; 0xFF takes ids 0 to 7, so 8 is next; 0x7F leaves bit
        // 7 free, so the answer is 7.
        unsigned short expected;
    } cases[] = {{0x00, 63, 65535}, {0x00, 64, 0}, {0xFF, 64, 8}, {0x7F, 128, 7}};
    for (const Case& c : cases)
    {
        // The largest count, 128, covers the first two words. The third is a guard that must keep
        // its value.
        unsigned long long words[3] = {0, 0, 0xFFFFFFFFFFFFFFFFull};
        reinterpret_cast<unsigned char*>(words)[0] = c.firstByte;
        EXPECT_EQ(X().ReserveUniqueId(words, c.count), c.expected) << c.count;
        EXPECT_EQ(words[2], 0xFFFFFFFFFFFFFFFFull) << "past the count: untouched";
    }
    unsigned long long words[1] = {0};
    EXPECT_EQ(X().ReserveUniqueId(words, 64), 0);
    EXPECT_EQ(X().ReserveUniqueId(words, 64), 1);
    X().ReleaseUniqueId(words, 0);
    // Ids 0 and 1 set the bits to 3; releasing 0 clears the lowest bit and leaves 2.
    EXPECT_EQ(words[0], 2ull);
    EXPECT_EQ(X().ReserveUniqueId(nullptr, 64), 65535);
}

TEST_F(ApiExtraTest, EmptyHooksConstantsAndAbsentServices)
{
    // Collects reports from here on, so that the refused frame time further down can be checked.
    logictest::ReportCapture report;
    X().PrintfOnScreen(1, 2, 3, "%d", 4);
    X().DebuggerBreakHook(1);
    const DTVector3d v(0, 0, 0);
    const CColor_ c = {1, 1, 1, 1};
    X().DebugLine(&v, &v, &c);
    X().DebugSphere(&v, 1.0f, &c);
    X().DebugMatrix(nullptr, 1.0f);
    X().AssertResultCodeFromMacro(EFR_FAILURE, 1, "a", "b", 3);
    X().AssertFromMacro(0, 0, "x", "f", "logic.cpp", 4) ;  // inactive: nothing
    X().AssertFromMacro(1, 1, "x", "f", "logic.cpp", 5);   // holds: nothing
    // With a first argument of 0 the call returns 0; the death test below passes 1 and expects the
    // program to stop.
    EXPECT_EQ(X().OnFailedAssertionVarargs(0, "logic.cpp", 6, "f", "x", "%s", "ok"), 0);
    EXPECT_EQ(X().GetPhysicsBSphereMaxRadiusToDisplay(), 0.0f);
    EXPECT_EQ(X().PerfTimerEnd(1), 0.0f);
    EXPECT_EQ(X().GetDateNotationFormat(), 2ul);
    EXPECT_EQ(X().GetTimeNotationFormat(), 0ul);
    EXPECT_EQ(X().AddAllocationSizeAssert(64), 1);
    EXPECT_EQ(X().GetDIPSwitchState(), 0ul);
    EXPECT_EQ(X().GetDebugName(0), nullptr);
    // A marker value: both failing lookups must leave it at 7.
    unsigned long size = 7;
    void* data = &size;
    EXPECT_EQ(X().GetEmbeddedFileData_Deprecated(0x5E000001, nullptr, &data), EFR_NULL_POINTER);
    EXPECT_EQ(X().GetEmbeddedFileData_Deprecated(0x5E000001, &size, &data), EFR_NULL_POINTER) << "no such item";
    EXPECT_EQ(size, 7ul);
    // Without an engine controller there are no game options, and no frame time to force.
    unsigned long count = 9;
    EXPECT_EQ(X().GetGameSpecificOptionCount("x", &count), 0);
    EXPECT_EQ(count, 9ul);
    const char* value = "kept";
    EXPECT_EQ(X().GetGameSpecificOptionStr("x", 0, &value), 0);
    EXPECT_STREQ(value, "kept");
    X().ForceEngineDeltaTime(0.05f);
    X().ForceEngineDeltaTime(-1.0f);
    EXPECT_TRUE(report.Says("ForceEngineDeltaTime")) << "a negative frame time is refused";
    // The print slots are the standard input-output group's.
    EXPECT_EQ(reinterpret_cast<EFApiSlot>(X().mPrint.printf), gApiStdio[10]);
}

TEST_F(ApiExtraTest, NamesOfItemsAndGameObjects)
{
    gotest::TestWorld world(1, {}, 8);
    const unsigned long placed = world.Placed(gotest::kBaseIndex, 0);
    ASSERT_NE(X().GetDebugName(placed), nullptr);
    // An object placed by the world answers with its own name, while one created at run time
    // answers with its proxy's.
    EXPECT_STREQ(X().GetDebugName(placed), "p0");
    const unsigned long made = world.Create("plain");
    ASSERT_NE(made, 0ul);
    ASSERT_NE(X().GetDebugName(made), nullptr);
    EXPECT_STREQ(X().GetDebugName(made), "plain") << "a run-time object: the proxy it was made from";
    EXPECT_STREQ(X().GetDebugName(world.Proxy("crate")), "crate");
    EXPECT_EQ(X().GetDebugName(0x2A8FF123), nullptr);
}

TEST_F(ApiExtraTest, AFailedLogicAssertionStopsTheProgram)
{
    // EXPECT_DEATH runs the call in a child process and matches the text against its error output,
    // so the test program survives and the file and line of the assertion are checked too.
    EXPECT_DEATH(X().AssertFromMacro(0, 1, "x", "f", "logic.cpp", 41), "logic.cpp:41");
    EXPECT_DEATH(X().OnFailedAssertionVarargs(1, "logic.cpp", 42, "f", "x", "%s", "no"), "logic.cpp:42");
}
