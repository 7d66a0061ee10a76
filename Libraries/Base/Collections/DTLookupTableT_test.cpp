#include "Libraries/Base/Collections/DTLookupTableT.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace
{
template <uint32_t N>
struct LowBits
{
    static uint32_t Hash(unsigned long key) { return static_cast<uint32_t>(key & (N - 1)); }
};

typedef DTLookupTableT<unsigned long, int*, LowBits<512>, 512> GameTable;
typedef DTLookupTableT<unsigned long, int, LowBits<8>, 8> SmallTable;
}  // namespace

// The id table of the game-object manager: count, 512 inline buckets, spare count, spares, free list,
// reserved blocks.
static_assert(sizeof(GameTable) == 4 + 512 * 12 + 16, "512 inline bucket nodes of 12 bytes");
static_assert(sizeof(DTLookupTableReserved::NodeT<unsigned long, int*>) == 12, "node is key, value, next");

TEST(DTLookupTableT, FirstKeyLivesInTheBucketLaterOnesBehindItNewestFirst)
{
    std::unique_ptr<SmallTable> t(new SmallTable(4));
    t->Insert(3, 30);
    t->Insert(11, 110);  // same bucket as 3
    t->Insert(19, 190);
    EXPECT_EQ(t->GetCount(), 3u);
    const SmallTable::NodeT& bucket = t->GetBucket(3);
    EXPECT_EQ(bucket.mKey, 3u);
    ASSERT_NE(bucket.mpNext, nullptr);
    EXPECT_EQ(bucket.mpNext->mKey, 19u);
    EXPECT_EQ(bucket.mpNext->mpNext->mKey, 11u);
    EXPECT_EQ(bucket.mpNext->mpNext->mpNext, nullptr);

    SmallTable::NodeT* node = nullptr;
    SmallTable::NodeT* prev = nullptr;
    t->GetNodeFromKey(11, node, prev);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->mValue, 110);
    EXPECT_EQ(prev, bucket.mpNext);
    t->GetNodeFromKey(3, node, prev);
    EXPECT_EQ(node, &bucket);
    EXPECT_EQ(prev, nullptr);
    t->GetNodeFromKey(27, node, prev);  // chain walked, no match
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(prev, nullptr);
    t->GetNodeFromKey(4, node, prev);  // empty bucket
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(prev, nullptr);
}

TEST(DTLookupTableT, ErasingTheBucketKeyKeepsItsSuccessorFindable)
{
    SmallTable t(4);
    t.Insert(5, 50);
    t.Insert(13, 130);  // equal low bits
    int* slot = t.Erase(5);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, 130);  // the bucket node took over its successor
    EXPECT_EQ(t.GetBucket(5).mKey, 13u);
    ASSERT_NE(t.Find(13), nullptr);
    EXPECT_EQ(*t.Find(13), 130);
    EXPECT_EQ(t.Find(5), nullptr);
    EXPECT_EQ(t.Erase(5), nullptr);  // absent: nothing changes
    EXPECT_EQ(t.GetCount(), 1u);
    EXPECT_NE(t.Erase(13), nullptr);  // bucket without successor: empty again
    EXPECT_EQ(t.GetBucket(5).mKey, 0u);
    EXPECT_EQ(t.GetCount(), 0u);
}

TEST(DTLookupTableT, ErasedChainNodesReturnToTheReserve)
{
    SmallTable t(2);
    // Bucket 1 plus two chained keys use both spares; erasing a chained one frees a spare.
    t.Insert(1, 1);
    t.Insert(9, 9);
    t.Insert(17, 17);
    EXPECT_NE(t.Erase(9), nullptr);
    t.Insert(25, 25);  // takes the released spare
    EXPECT_EQ(*t.Find(25), 25);
    EXPECT_EQ(*t.Find(17), 17);
    EXPECT_EQ(*t.Find(1), 1);
    EXPECT_EQ(t.Find(9), nullptr);
}

TEST(DTLookupTableT, AgreesWithAStandardMapAndResets)
{
    std::unique_ptr<SmallTable> t(new SmallTable(64));
    std::map<unsigned long, int> ref;
    unsigned long key = 7;
    for (int i = 0; i < 400; ++i)
    {
        key = key * 1664525ul + 1013904223ul;
        const unsigned long k = 1 + key % 60;
        if (ref.count(k))
        {
            EXPECT_NE(t->Erase(k), nullptr);
            ref.erase(k);
        }
        else
        {
            t->Insert(k, i);
            ref[k] = i;
        }
        ASSERT_EQ(t->GetCount(), ref.size());
    }
    for (unsigned long k = 1; k <= 60; ++k)
    {
        const int* v = t->Find(k);
        ASSERT_EQ(v != nullptr, ref.count(k) == 1) << k;
        if (v)
        {
            EXPECT_EQ(*v, ref[k]);
        }
    }
    t->ResetNodes();
    EXPECT_EQ(t->GetCount(), 0u);
    for (unsigned long k = 1; k <= 60; ++k)
        EXPECT_EQ(t->Find(k), nullptr);
    // After a reset all spares are free again: 8 buckets + 64 spares hold 72 keys.
    for (unsigned long k = 1; k <= 72; ++k)
        t->Insert(k, static_cast<int>(k));
    EXPECT_EQ(*t->Find(72), 72);
}

// A full reserve takes another block of spares: every key stays findable at the slot it was stored in,
// and a reset chains the added block behind the first one.
TEST(DTLookupTableTTest, ExhaustedReserveGrowsByABlockAndKeepsSlots)
{
    SmallTable t(2);
    std::map<unsigned long, int*> slots;
    for (unsigned long k = 1; k <= 40; ++k)
        slots[k] = t.Insert(k, static_cast<int>(k));
    EXPECT_EQ(t.GetCount(), 40u);
    EXPECT_GE(t.GetExtraSpareCount(), 40u - 8u - 2u);
    for (const auto& kv : slots)
    {
        ASSERT_EQ(t.Find(kv.first), kv.second) << kv.first;
        EXPECT_EQ(*kv.second, static_cast<int>(kv.first));
    }
    const uint32_t extra = t.GetExtraSpareCount();
    t.ResetNodes();
    for (unsigned long k = 1; k <= 40; ++k)
        t.Insert(k, static_cast<int>(k));
    EXPECT_EQ(t.GetExtraSpareCount(), extra);  // the reserved blocks served again
    for (unsigned long k = 1; k <= 40; ++k)
        EXPECT_EQ(*t.Find(k), static_cast<int>(k));
}

TEST(DTLookupTableTDeathTest, KeyZeroStops)
{
    SmallTable t(1);
    EXPECT_DEATH(t.Insert(0, 0), "key 0");
}
