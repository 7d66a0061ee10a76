// Seeded random stress of the whole allocator against a reference model.
//
// Two private heaps stand for the two banks (the first with a small-block manager), so the run starts
// from a known state and can prove that releasing everything returns both heaps to it.
//
// Checked after every step: the new or resized block does not overlap any live block, lies in one of
// the heaps, is 32-aligned and has a chunk (or class) that fits its request; each heap's allocated
// count equals the sum of its live chunks in the model; both heaps pass their own integrity walk.
// Contents are checked whenever a block is resized or freed, and for every live block (with the
// small-block manager's free lists) every 1000 steps and at the end.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <thread>
#include <vector>

#include "Libraries/Base/Memory/MemoryTestUtil.h"
#include "Libraries/Base/System/DTSystem.h"

using memory::Heap;
using memory::MemoryChunk;
using memory::MicroMemoryManager;
using memtest::HeapBuffer;
using memtest::ScopedCurrentHeap;

namespace
{
constexpr int kSteps = 100000;
constexpr int kFullCheckEvery = 1000;

struct Block
{
    uint8_t* p;
    uint32_t size;
    uint8_t seed;
    uint32_t chunk;  // chunk bytes counted by its heap; 0 for a small block
    int heap;        // 0 first bank, 1 second
};

class Stress
{
public:
    Stress() : mMain(8 * 1024 * 1024), mSecond(4 * 1024 * 1024), mCurrent(&mMain.heap), mRandom(20261218) {}

    void SetUp()
    {
        MMSetupMicroMemoryManager();
        mManager = mMain.heap.GetMicroMemoryManager();
        ASSERT_NE(mManager, nullptr);
        // Grow the manager's descriptor table to what the run can need, so that its final place in
        // the heap is known before the first state is taken.
        std::vector<void*> warm;
        for (int i = 0; i < 600 * 256; ++i)
        {
            warm.push_back(MMMalloc(32));
        }
        for (void* p : warm)
        {
            MMFree(p);
        }
        ASSERT_EQ(mManager->GetDescriptorCapacity(), 1024u);
        ASSERT_EQ(mManager->GetDynamicBlockCount(), 0u);
        mFirstMain = memtest::Walk(mMain.heap);
        mFirstSecond = memtest::Walk(mSecond.heap);
        mBaseAllocated = mMain.heap.GetAllocated();
    }

    void Run()
    {
        for (int step = 0; step < kSteps; ++step)
        {
            Step();
            if (HasFatalFailure() || HasFailure())
            {
                ADD_FAILURE() << "at step " << step;
                return;
            }
            CheckCounters();
            ASSERT_TRUE(mMain.heap.CheckIntegrity()) << "step " << step;
            ASSERT_TRUE(mSecond.heap.CheckIntegrity()) << "step " << step;
            if (step % kFullCheckEvery == 0)
            {
                FullCheck();
            }
        }
        FullCheck();
        ReleaseEverything();
    }

private:
    static bool HasFatalFailure() { return ::testing::Test::HasFatalFailure(); }
    static bool HasFailure() { return ::testing::Test::HasFailure(); }

    uint32_t Pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(mRandom); }

    uint32_t RandomSize()
    {
        const uint32_t r = Pick(100);
        if (r < 50)
            return Pick(257);  // small-block classes
        if (r < 58)
            return 257 + Pick(344);  // heap, small bins
        if (r < 63)
            return 481 + Pick(64);  // the 544-byte class
        if (r < 88)
            return 600 + Pick(3400);  // small and large bins
        return 4000 + Pick(56000);    // large bins
    }

    static uint8_t Expected(const Block& b, uint32_t i) { return uint8_t(b.seed + i * 7); }
    void Fill(Block& b)
    {
        b.seed = uint8_t(Pick(256));
        for (uint32_t i = 0; i < b.size; ++i)
        {
            b.p[i] = Expected(b, i);
        }
    }
    void Verify(const Block& b, uint32_t upTo)
    {
        for (uint32_t i = 0; i < upTo; ++i)
        {
            if (b.p[i] != Expected(b, i))
            {
                FAIL() << "block " << static_cast<void*>(b.p) << " byte " << i << " changed";
            }
        }
    }

    // Records a block the allocator just served and checks it against every live block.
    void Admit(std::vector<Block>& list, uint8_t* p, uint32_t size, bool fill)
    {
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
        Block b{p, size, 0, 0, 0};
        if (mManager->IsFrom(p))
        {
            const unsigned long cls = mManager->GetSizeOf(p);
            ASSERT_GE(cls, size);
            // A resize within half to all of its class keeps the block where it is.
            ASSERT_TRUE(fill ? mManager->Serves(size) : cls / 2 < size || mManager->Serves(size));
            b.heap = 0;
        }
        else
        {
            const MemoryChunk* c = reinterpret_cast<const MemoryChunk*>(p - 32);
            const uint32_t nb = Heap::RequestToChunkSize(size);
            ASSERT_TRUE(c->muiSize >= nb && c->muiSize < nb + 64) << size << " in " << c->muiSize;
            ASSERT_EQ(c->muiRequestedSize, size);
            b.chunk = c->muiSize;
            b.heap = mMain.heap.Contains(p) ? 0 : 1;
            ASSERT_TRUE(b.heap == 0 || mSecond.heap.Contains(p));
            ASSERT_EQ(c->mpHeap, b.heap == 0 ? &mMain.heap : &mSecond.heap);
            mChunkBytes[b.heap] += b.chunk;
        }
        const uint32_t extent = size == 0 ? 1 : size;
        auto next = mExtents.lower_bound(uintptr_t(p));
        if (next != mExtents.end())
        {
            ASSERT_GE(next->first, uintptr_t(p) + extent) << "overlaps the next live block";
        }
        if (next != mExtents.begin())
        {
            auto prev = std::prev(next);
            ASSERT_LE(prev->first + prev->second, uintptr_t(p)) << "overlaps the previous live block";
        }
        mExtents[uintptr_t(p)] = extent;
        if (fill)
        {
            Fill(b);
        }
        list.push_back(b);
    }

    void Forget(std::vector<Block>& list, size_t i)
    {
        const Block b = list[i];
        mExtents.erase(uintptr_t(b.p));
        mChunkBytes[b.heap] -= b.chunk;
        list[i] = list.back();
        list.pop_back();
    }

    // Runs fn with the second bank's heap current one time in four.
    template <typename Fn>
    void OnSomeHeap(Fn fn)
    {
        if (Pick(4) == 0)
        {
            memory::HeapChange scope(&mSecond.heap);
            fn();
        }
        else
        {
            fn();
        }
    }

    uint32_t LiveBytes() const
    {
        uint32_t n = 0;
        for (const auto& e : mExtents)
            n += e.second;
        return n;
    }

    void Step()
    {
        uint32_t r = Pick(100);
        if (mLive.size() > 1500 || (mLive.size() > 200 && mLiveBytes > 2500000))
        {
            r = 70;  // free
        }
        if (r < 35)
        {
            const uint32_t size = RandomSize();
            uint8_t* p = nullptr;
            OnSomeHeap([&] { p = static_cast<uint8_t*>(MMMalloc(size)); });
            Admit(mLive, p, size, true);
            mLiveBytes += size;
        }
        else if (r < 45)
        {
            const int h = Pick(4) == 0 ? 1 : 0;
            if (mBackBytes[h] > 1000000)
            {
                return;
            }
            const uint32_t size = 64 + Pick(20000);
            uint8_t* p;
            {
                memory::HeapChange scope(h == 1 ? &mSecond.heap : nullptr);
                p = static_cast<uint8_t*>(MMBackMalloc(size));
            }
            Admit(mBack[h], p, size, true);
            ASSERT_EQ(mBack[h].back().heap, h);
            ASSERT_FALSE(mManager->IsFrom(p));
            mBackBytes[h] += size;
        }
        else if (r < 60 && !mLive.empty())
        {
            const size_t i = Pick(uint32_t(mLive.size()));
            Block old = mLive[i];
            Verify(old, old.size);
            const uint32_t size = RandomSize() + 1;
            uint8_t* p = nullptr;
            OnSomeHeap([&] { p = static_cast<uint8_t*>(MMRealloc(old.p, size)); });
            Forget(mLive, i);
            mLiveBytes -= old.size;
            Admit(mLive, p, size, false);
            Block& b = mLive.back();
            b.seed = old.seed;
            Verify(b, std::min(old.size, size));  // realloc keeps the contents
            for (uint32_t k = old.size; k < size; ++k)
            {
                b.p[k] = Expected(b, k);
            }
            mLiveBytes += size;
        }
        else if (r < 63)
        {
            const uint32_t size = RandomSize();
            uint8_t* p = nullptr;
            OnSomeHeap([&] { p = static_cast<uint8_t*>(MMRealloc(nullptr, size)); });
            Admit(mLive, p, size, true);
            mLiveBytes += size;
        }
        else if (r < 95 && !mLive.empty())
        {
            const size_t i = Pick(uint32_t(mLive.size()));
            const Block b = mLive[i];
            Verify(b, b.size);
            if (r < 65)
            {
                OnSomeHeap([&] { ASSERT_EQ(MMRealloc(b.p, 0), nullptr); });
            }
            else
            {
                OnSomeHeap([&] { MMFree(b.p); });
            }
            Forget(mLive, i);
            mLiveBytes -= b.size;
        }
        else if (r >= 95)
        {
            const int h = int(Pick(2));
            if (mBack[h].empty())
            {
                return;
            }
            // Mostly the youngest back block; now and then an older one, out of order.
            const size_t i = Pick(10) == 0 ? Pick(uint32_t(mBack[h].size())) : mBack[h].size() - 1;
            const Block b = mBack[h][i];
            Verify(b, b.size);
            MMFree(b.p);
            mBackBytes[h] -= b.size;
            mExtents.erase(uintptr_t(b.p));
            mChunkBytes[h] -= b.chunk;
            mBack[h].erase(mBack[h].begin() + long(i));
        }
    }

    void CheckCounters()
    {
        // The second heap holds exactly the model's chunks; the first also holds the manager, its
        // descriptor table and one chunk per dynamic page block (which may be up to 32 bytes larger
        // than its request when a free chunk was taken whole).
        ASSERT_EQ(mSecond.heap.GetAllocated(), mChunkBytes[1]);
        const uint32_t blocks = mManager->GetDynamicBlockCount();
        const uint32_t dynamic = blocks * Heap::RequestToChunkSize(8192 + 20);
        const uint32_t expected = mBaseAllocated + mChunkBytes[0] + dynamic;
        ASSERT_GE(mMain.heap.GetAllocated(), expected);
        ASSERT_LE(mMain.heap.GetAllocated(), expected + 32 * blocks);
    }

    void FullCheck()
    {
        for (const Block& b : mLive)
            Verify(b, b.size);
        for (const auto& list : mBack)
            for (const Block& b : list)
                Verify(b, b.size);
        ASSERT_TRUE(mManager->FreeListIntegrityCheck());
        ASSERT_TRUE(mManager->TreeIntegrityCheck());
    }

    void ReleaseEverything()
    {
        while (!mLive.empty())
        {
            const size_t i = Pick(uint32_t(mLive.size()));
            Verify(mLive[i], mLive[i].size);
            MMFree(mLive[i].p);
            Forget(mLive, i);
        }
        for (auto& list : mBack)
        {
            while (!list.empty())
            {
                MMFree(list.back().p);
                mChunkBytes[list.back().heap] -= list.back().chunk;
                list.pop_back();
            }
        }
        EXPECT_EQ(mManager->GetDynamicBlockCount(), 0u);
        EXPECT_EQ(mManager->GetPagesInUse(), 0u);
        EXPECT_EQ(mManager->GetDescriptorCapacity(), 1024u);
        EXPECT_EQ(mMain.heap.GetAllocated(), mBaseAllocated);
        EXPECT_EQ(mSecond.heap.GetAllocated(), 0u);
        EXPECT_TRUE(memtest::Walk(mMain.heap) == mFirstMain)
            << "first bank's heap differs from its first state";
        EXPECT_TRUE(memtest::Walk(mSecond.heap) == mFirstSecond)
            << "second heap differs from its first state";
        EXPECT_TRUE(mMain.heap.CheckIntegrity());
        EXPECT_TRUE(mSecond.heap.CheckIntegrity());
    }

    HeapBuffer mMain;
    HeapBuffer mSecond;
    ScopedCurrentHeap mCurrent;
    std::mt19937 mRandom;
    MicroMemoryManager* mManager = nullptr;
    std::vector<Block> mLive;     // front blocks, small blocks and resized blocks
    std::vector<Block> mBack[2];  // back blocks per heap, oldest first
    std::map<uintptr_t, uint32_t> mExtents;
    uint32_t mChunkBytes[2] = {0, 0};
    uint32_t mBackBytes[2] = {0, 0};
    uint32_t mLiveBytes = 0;
    uint32_t mBaseAllocated = 0;
    std::vector<memtest::ChunkInfo> mFirstMain;
    std::vector<memtest::ChunkInfo> mFirstSecond;
};
}  // namespace

TEST(MMStress, HundredThousandRandomOperationsAgainstAModel)
{
    // Run in a process of its own (as CTest runs it), the allocator takes its single-threaded paths.
    Stress s;
    s.SetUp();
    if (::testing::Test::HasFatalFailure())
        return;
    s.Run();
}

// The same run once another thread has existed: every entry then takes the mutex and the full paths.
TEST(MMStress, SameRunOnceTheProcessHasHadASecondThread)
{
    std::thread([] {}).join();
    ASSERT_TRUE(dtsystem::Mutex::IsShared());
    Stress s;
    s.SetUp();
    if (::testing::Test::HasFatalFailure())
        return;
    s.Run();
}
