// In the sanitizer build what the allocator has not handed out is poisoned: a touch of it stops the
// program as a touch of malloc's freed memory would. Other builds poison nothing, and these tests skip.
#include "Libraries/Base/Memory/MMPoison.h"

#include <gtest/gtest.h>

#include <vector>

#include "Libraries/Base/Memory/MemoryTestUtil.h"
#include "Libraries/Base/Memory/ObjectPool.h"

namespace
{
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPoisoning = true;
#else
constexpr bool kPoisoning = false;
#endif

void Touch(void* p)
{
    *static_cast<volatile uint8_t*>(p) = 0x5A;
}

const char kCaught[] = "AddressSanitizer: use-after-poison";

class MMPoisonDeathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!kPoisoning)
        {
            GTEST_SKIP() << "only the sanitizer build poisons";
        }
    }
};
}  // namespace

TEST_F(MMPoisonDeathTest, OverrunAndUseAfterFreeOfHeapBlocks)
{
    memtest::HeapBuffer b(64 * 1024);
    memtest::ScopedCurrentHeap current(&b.heap);
    uint8_t* front = static_cast<uint8_t*>(MMMalloc(40));
    uint8_t* back = static_cast<uint8_t*>(MMBackMalloc(45));
    uint8_t* freed = static_cast<uint8_t*>(MMMalloc(100));
    MMMalloc(10);  // keeps the freed block out of the top
    Touch(front);
    Touch(front + 39);
    Touch(back + 44);
    EXPECT_DEATH(Touch(front + 40), kCaught);
    EXPECT_DEATH(Touch(back + 45), kCaught);
    MMFree(freed);
    EXPECT_DEATH(Touch(freed), kCaught);
    EXPECT_DEATH(Touch(freed + 99), kCaught);
    // Shrunk in place: the block ends where the caller's bytes now end.
    uint8_t* resized = static_cast<uint8_t*>(MMRealloc(front, 20));
    ASSERT_EQ(resized, front);
    Touch(front + 19);
    EXPECT_DEATH(Touch(front + 20), kCaught);
    MMFree(front);
    EXPECT_DEATH(Touch(front), kCaught);
}

TEST_F(MMPoisonDeathTest, UseAfterFreeOfASmallBlock)
{
    memtest::MicroFixture f;
    ASSERT_NE(f.Manager(), nullptr);
    uint8_t* kept = static_cast<uint8_t*>(MMMalloc(48));
    uint8_t* p = static_cast<uint8_t*>(MMMalloc(48));
    ASSERT_EQ(f.ClassOf(p), 64u);
    Touch(p + 63);
    MMFree(p);  // its page stays in use
    EXPECT_DEATH(Touch(p), kCaught);
    EXPECT_DEATH(Touch(p + 63), kCaught);
    MMFree(kept);
}

TEST_F(MMPoisonDeathTest, OverrunAndUseAfterFreeOfAPoolSlot)
{
    memtest::HeapBuffer b(64 * 1024);
    memtest::ScopedCurrentHeap current(&b.heap);
    memory::ObjectPoolGeneric pool(20, 4, 0.0f);  // 32-byte slots
    uint8_t* kept = static_cast<uint8_t*>(pool.Allocate(20));
    uint8_t* p = static_cast<uint8_t*>(pool.Allocate(20));
    Touch(p + 19);
    EXPECT_DEATH(Touch(p + 20), kCaught);
    pool.Free(p);  // the chunk stays
    EXPECT_DEATH(Touch(p), kCaught);
    pool.Free(kept);
}

// Poisoning follows every way a chunk changes hands: nothing that belongs to a caller is poisoned, and
// what no caller owns is, through splits, merges, the top and the bins.
TEST(MMPoison, OnlyWhatNoCallerOwnsIsPoisoned)
{
    memtest::HeapBuffer b(1024 * 1024);
    memtest::ScopedCurrentHeap current(&b.heap);
    struct Block
    {
        uint8_t* p;
        unsigned long n;
    };
    std::vector<Block> live;
    uint32_t seed = 7;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 2000; ++i)
    {
        const uint32_t r = next();
        if (live.empty() || (live.size() < 64 && r % 3 != 0))
        {
            const unsigned long n = 1 + (r >> 8) % 3000;
            uint8_t* p = static_cast<uint8_t*>((r & 0x10) != 0 ? MMBackMalloc(n) : MMMalloc(n));
            live.push_back({p, n});
        }
        else
        {
            const size_t k = (r >> 8) % live.size();
            if ((r & 0x20) != 0)
            {
                MMFree(live[k].p);
                live.erase(live.begin() + long(k));
            }
            else
            {
                const unsigned long n = 1 + (r >> 12) % 3000;
                live[k].p = static_cast<uint8_t*>(MMRealloc(live[k].p, n));
                live[k].n = n;
            }
        }
    }
    ASSERT_TRUE(b.heap.CheckIntegrity());
    for (const Block& block : live)
    {
        EXPECT_FALSE(memory::IsPoisoned(block.p));
        EXPECT_FALSE(memory::IsPoisoned(block.p + block.n - 1));
        if (block.n % 32 != 0)  // else the next chunk's header follows
        {
            EXPECT_EQ(memory::IsPoisoned(block.p + block.n), kPoisoning) << block.n;
        }
    }
    for (const memtest::ChunkInfo& c : memtest::Walk(b.heap))
    {
        if (!c.inUse)
        {
            EXPECT_EQ(memory::IsPoisoned(reinterpret_cast<uint8_t*>(c.address) + 32), kPoisoning);
            EXPECT_EQ(memory::IsPoisoned(reinterpret_cast<uint8_t*>(c.address) + c.size - 1), kPoisoning);
        }
    }
    for (const Block& block : live)
    {
        MMFree(block.p);
    }
    EXPECT_TRUE(b.heap.CheckIntegrity());
}
