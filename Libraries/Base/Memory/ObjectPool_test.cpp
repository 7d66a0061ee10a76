#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Libraries/Base/Memory/MemoryTestUtil.h"
#include "Libraries/Base/Memory/ObjectPool.h"
#include "Libraries/Base/Memory/WorkMemory.h"

using memory::ObjectPoolGeneric;
using memtest::HeapBuffer;
using memtest::ScopedCurrentHeap;

namespace
{
struct Element
{
    char bytes[40];
};

// A pool on a private heap, so that the chunks' heap traffic can be read off the heap's counters.
struct PoolFixture : ::testing::Test
{
    HeapBuffer buffer{1024 * 1024};
    ScopedCurrentHeap current{&buffer.heap};
};
using ObjectPoolTest = PoolFixture;
using ObjectPoolDeathTest = PoolFixture;
}  // namespace

TEST_F(ObjectPoolTest, GrowsByTheInitialCountTimesTheFactor)
{
    memory::ObjectPool<Element> pool(100, 0.5f);
    EXPECT_EQ(pool.GetSlotSize(), 64u);  // 40 bytes in a 32-byte multiple
    EXPECT_EQ(pool.GetCapacity(), 0u);   // no chunk before the first allocation
    std::vector<void*> items;
    std::set<void*> distinct;
    const uint32_t expectedCapacity[] = {100, 150, 200};
    for (int stage = 0; stage < 3; ++stage)
    {
        const size_t target = expectedCapacity[stage];
        while (items.size() < target)
        {
            items.push_back(pool.Allocate(sizeof(Element)));
            distinct.insert(items.back());
            ASSERT_EQ(pool.GetCapacity(), expectedCapacity[stage]);
        }
        EXPECT_FALSE(pool.IsDepleted());
    }
    EXPECT_EQ(distinct.size(), 200u);
    EXPECT_EQ(pool.GetNbOfAllocatedElements(), 200u);
    EXPECT_EQ(pool.GetPeakUsage(), 200u);
    // Three chunks: 100 x 64 + 32 and two of 50 x 64 + 32 bytes.
    EXPECT_EQ(buffer.heap.GetAllocated(),
              memory::Heap::RequestToChunkSize(6432) + 2 * memory::Heap::RequestToChunkSize(3232));
    for (void* p : items)
    {
        EXPECT_TRUE(pool.IsFrom(p));
    }
    // Every chunk goes back as soon as it is empty.
    for (void* p : items)
    {
        pool.Free(p);
    }
    EXPECT_EQ(pool.GetCapacity(), 0u);
    EXPECT_EQ(pool.GetNbOfAllocatedElements(), 0u);
    EXPECT_EQ(pool.GetPeakUsage(), 200u);
    EXPECT_FALSE(pool.IsDepleted());
    EXPECT_EQ(buffer.heap.GetAllocated(), 0u);
    // The next allocation makes a chunk of the initial count again.
    void* again = pool.Allocate(1);
    EXPECT_EQ(pool.GetCapacity(), 100u);
    pool.Free(again);
}

TEST_F(ObjectPoolTest, ElementsComeInAddressOrderAndAChunkIsReleasedWhenEmpty)
{
    ObjectPoolGeneric pool(32, 4, 1.0f);
    uint8_t* a = static_cast<uint8_t*>(pool.Allocate(32));
    uint8_t* b = static_cast<uint8_t*>(pool.Allocate(32));
    EXPECT_EQ(b, a + 32);
    EXPECT_EQ(a, static_cast<uint8_t*>(buffer.Base()) + 32 + 32);  // heap header, chunk header
    pool.Allocate(32);
    void* d = pool.Allocate(32);
    void* e = pool.Allocate(32);  // second chunk
    EXPECT_EQ(pool.GetCapacity(), 8u);
    pool.Free(e);  // its chunk is empty: released at once
    EXPECT_EQ(pool.GetCapacity(), 4u);
    pool.Free(d);
    EXPECT_EQ(pool.Allocate(32), d);  // a freed slot is handed out first
    // A pointer the pool did not hand out changes nothing.
    int outside = 0;
    pool.Free(&outside);
    pool.Free(a - 32);  // the chunk header itself is not an element
    EXPECT_EQ(pool.GetNbOfAllocatedElements(), 4u);
    EXPECT_FALSE(pool.IsFrom(&outside));
}

TEST_F(ObjectPoolTest, DestructorFreesEveryChunk)
{
    {
        ObjectPoolGeneric pool(100, 10, 1.0f);
        for (int i = 0; i < 35; ++i)
        {
            pool.Allocate(100);
        }
        EXPECT_GT(buffer.heap.GetAllocated(), 0u);
    }
    EXPECT_EQ(buffer.heap.GetAllocated(), 0u);
    EXPECT_TRUE(buffer.heap.CheckIntegrity());
}

TEST_F(ObjectPoolTest, DepletedOnlyWhenFullAndUnableToGrow)
{
    struct
    {
        unsigned long initial;
        float growth;
    } fixedSize[] = {{100, 0.0f}, {3, 0.3f}, {5, -1.0f}};
    for (auto& c : fixedSize)
    {
        ObjectPoolGeneric pool(16, c.initial, c.growth);
        for (unsigned long i = 0; i < c.initial; ++i)
        {
            EXPECT_FALSE(pool.IsDepleted());
            pool.Allocate(16);
        }
        EXPECT_TRUE(pool.IsDepleted()) << c.initial << " x " << c.growth;
    }
    ObjectPoolGeneric grows(16, 3, 0.34f);  // 3 x 0.34 = 1.02: chunks of one element
    for (int i = 0; i < 5; ++i)
    {
        grows.Allocate(16);
        EXPECT_FALSE(grows.IsDepleted());
    }
    EXPECT_EQ(grows.GetCapacity(), 5u);
}

TEST_F(ObjectPoolDeathTest, BrokenLimitsStopTheProgram)
{
    ObjectPoolGeneric fixed(16, 100, 0.0f);
    for (int i = 0; i < 100; ++i)
    {
        fixed.Allocate(16);
    }
    EXPECT_DEATH(fixed.Allocate(16), "pool of 16-byte elements exhausted: all 100 elements in use");
    ObjectPoolGeneric truncated(16, 3, 0.3f);
    for (int i = 0; i < 3; ++i)
    {
        truncated.Allocate(16);
    }
    EXPECT_DEATH(truncated.Allocate(16), "exhausted");
    ObjectPoolGeneric small(16, 4, 1.0f);
    EXPECT_DEATH(small.Allocate(17), "request of 17 bytes exceeds the pool's element size 16");
    // A first chunk whose size passes the address space is a request that no heap can serve.
    memtest::ReportFolderScope reports;
    ObjectPoolGeneric huge(64, 0x08000000, 0.0f);
    EXPECT_DEATH(huge.Allocate(64), "exhausted: front allocation of 4294967295 bytes");
}

// ---------------------------------------------------------------------------------------------------

TEST(WorkMemory, GetAndReleaseRoundToTheAlignment)
{
    alignas(16) uint8_t bytes[100];
    DTAlignedWorkMemory<16> w(bytes, 100);
    EXPECT_EQ(w.Get(1), bytes);
    EXPECT_EQ(w.Get(16), bytes + 16);
    EXPECT_EQ(w.GetUsed(), 32);
    EXPECT_EQ(w.Get(70), nullptr);  // 80 would pass the end
    EXPECT_EQ(w.GetUsed(), 32);
    EXPECT_EQ(w.Get(64), bytes + 32);  // exactly to the end
    EXPECT_EQ(w.Get(0), bytes + 96);
    EXPECT_EQ(w.Get(1), nullptr);
    EXPECT_TRUE(w.Release(60));  // 64
    EXPECT_EQ(w.GetUsed(), 32);
    EXPECT_FALSE(w.Release(33));  // more than is used: clamps to 0
    EXPECT_EQ(w.GetUsed(), 0);

    DTAlignedWorkMemory<1> w1(bytes, 100);
    EXPECT_EQ(w1.Get(3), bytes);
    EXPECT_EQ(w1.Get(0xFFFFFFFEu), nullptr);  // the fill point would wrap round to the start
    EXPECT_EQ(w1.GetUsed(), 3);
    EXPECT_EQ(w1.Get(97), bytes + 3);
    EXPECT_EQ(w1.Get(1), nullptr);
    EXPECT_EQ(w1.Get(0xFFFFFFFFu), nullptr);
    w1.Reset();
    EXPECT_EQ(w1.GetUsed(), 0);
}
