/*
 * Checks the chained map from outside, through its public calls and the raw chains that GetBucket
 * exposes. One group of tests pins the exact node order inside a bucket, since enumeration and
 * duplicate shadowing both follow from it. Another replays a mixed run of writes and removals on a
 * std::map and compares the two.
 */
#include "Libraries/Base/Collections/DTMap.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace
{
typedef DTMap<unsigned long, int> Map;

// Copies the pairs out in iteration order, so a test can compare the whole visiting order at once.
std::vector<std::pair<unsigned long, int>> Enumerate(const Map& m)
{
    std::vector<std::pair<unsigned long, int>> out;
    for (const Map::Node& n : m)
        out.emplace_back(n.mKey, n.mValue);
    return out;
}
}  // namespace

TEST(DTMap, BucketIsKeyModuloCountNewestFirst)
{
    Map m;  // 37 buckets
    EXPECT_EQ(m.GetBucketCount(), 37u);
    m.Insert(5, 1);
    m.Insert(42, 2);  // 42 mod 37 = 5
    m.Insert(79, 3);  // 79 mod 37 = 5
    m.Insert(3, 4);
    EXPECT_EQ(m.GetCount(), 4u);
    ASSERT_NE(m.GetBucket(5), nullptr);
    EXPECT_EQ(m.GetBucket(5)->mKey, 79u);
    EXPECT_EQ(m.GetBucket(5)->mpNext->mKey, 42u);
    EXPECT_EQ(m.GetBucket(5)->mpNext->mpNext->mKey, 5u);
    // Buckets in ascending order, each chain from its head.
    EXPECT_EQ(Enumerate(m), (std::vector<std::pair<unsigned long, int>>{{3, 4}, {79, 3}, {42, 2}, {5, 1}}));
}

TEST(DTMap, FindSetRemove)
{
    Map m(7);
    EXPECT_EQ(m.Find(1), nullptr);
    *m.Insert(1, 10) += 1;
    ASSERT_NE(m.Find(1), nullptr);
    EXPECT_EQ(*m.Find(1), 11);
    m.Set(1, 20);  // overwrite in place
    m.Set(8, 80);  // same bucket, new node
    EXPECT_EQ(m.GetCount(), 2u);
    EXPECT_EQ(*m.Find(1), 20);
    // With 7 buckets the chain reads 8, then 1, so this unlinks a node behind the head and 8 must
    // survive.
    EXPECT_TRUE(m.Remove(1));
    EXPECT_FALSE(m.Remove(1));
    EXPECT_EQ(m.Find(1), nullptr);
    EXPECT_EQ(*m.Find(8), 80);
    EXPECT_EQ(m.GetCount(), 1u);

    // A duplicate insert shadows the older value until it is removed.
    m.Insert(8, 81);
    EXPECT_EQ(*m.Find(8), 81);
    m.Remove(8);
    EXPECT_EQ(*m.Find(8), 80);
}

TEST(DTMap, AgreesWithAStandardMap)
{
    Map m;
    std::map<unsigned long, int> ref;
    unsigned long key = 12345;
    for (int i = 0; i < 500; ++i)
    {
        key = key * 1664525ul + 1013904223ul;
        const unsigned long k = key % 300;
        // Every third step removes. The others use Set, because Insert would stack duplicates that
        // std::map cannot hold and the counts would drift apart.
        if (i % 3 == 2)
        {
            EXPECT_EQ(m.Remove(k), ref.erase(k) == 1);
        }
        else
        {
            m.Set(k, i);
            ref[k] = i;
        }
    }
    EXPECT_EQ(m.GetCount(), ref.size());
    for (const auto& kv : ref)
    {
        ASSERT_NE(m.Find(kv.first), nullptr);
        EXPECT_EQ(*m.Find(kv.first), kv.second);
    }
    EXPECT_EQ(Enumerate(m).size(), ref.size());
}

TEST(DTMap, RemovingTheCurrentNodeDuringEnumeration)
{
    Map m;
    for (unsigned long k = 0; k < 100; ++k)
        m.Insert(k, static_cast<int>(k));
    // Bucket 0 chains 74, 37, 0: the iterator has already saved 37 when 74 is freed. Removing that
    // saved successor instead would leave it dangling.
    for (Map::Node& n : m)
    {
        if (n.mKey % 2 == 0)
            m.Remove(n.mKey);
    }
    EXPECT_EQ(m.GetCount(), 50u);
    for (const Map::Node& n : m)
        EXPECT_EQ(n.mKey % 2, 1u);
}

TEST(DTMap, ClearKeepsBucketsAndPointerKeysHashByAddress)
{
    int a = 0, b = 0;
    DTMap<int*, int> m;
    m.Insert(&a, 1);
    m.Insert(&b, 2);
    EXPECT_EQ(*m.Find(&b), 2);
    m.Clear();
    EXPECT_EQ(m.GetCount(), 0u);
    EXPECT_EQ(m.Find(&a), nullptr);
    m.Insert(&a, 3);
    EXPECT_EQ(*m.Find(&a), 3);
    // The 37 repeats the default bucket count and must change with it.
    EXPECT_EQ(m.GetBucket(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&a) % 37))->mKey, &a);
}
