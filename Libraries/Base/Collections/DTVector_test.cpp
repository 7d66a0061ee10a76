/*
 * Checks the vector's growth, ordering, storage and element lifetimes. Plain ints show sizes and
 * order, strings show that an element survives a move of the storage it lives in, and Tracked
 * counts constructions against destructions. The last test expects out-of-range use to end the
 * process with a message.
 */
#include "Libraries/Base/Collections/DTVector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Counts live objects, so leaks and double destruction show.
struct Tracked
{
    static int sLive;
    explicit Tracked(int v = 0) : value(v) { ++sLive; }
    // Declaring a copy constructor suppresses the implicit move constructor, so the vector's
    // std::move calls land here too and are counted.
    Tracked(const Tracked& o) : value(o.value) { ++sLive; }
    // Assignment creates no object, so the count stays as it is.
    Tracked& operator=(const Tracked& o) = default;
    ~Tracked() { --sLive; }
    bool operator==(const Tracked& o) const { return value == o.value; }
    int value;
};
int Tracked::sLive = 0;

template <class T>
std::vector<T> Contents(const DTVector<T>& v)
{
    return std::vector<T>(v.begin(), v.end());
}
}  // namespace

TEST(DTVector, DefaultIsAllZero)
{
    DTVector<int> v;
    EXPECT_EQ(v.GetSize(), 0u);
    EXPECT_EQ(v.GetCapacity(), 0u);
    EXPECT_EQ(v.GetGrowthStep(), 0u);
    EXPECT_EQ(v.GetData(), nullptr);
    EXPECT_EQ(v.begin(), v.end());
}

TEST(DTVector, GrowsByItsStep)
{
    struct Case
    {
        uint32_t step, initial;
        std::vector<uint32_t> capacities;  // capacity after each of 5 appends
    };
    // In {2, 3} the first three appends fill the initial room and the fourth grows it to 3 + 2 =
    // 5.
    const Case cases[] = {
        {0, 0, {1, 2, 3, 4, 5}},  // step 0 grows by one
        {1, 0, {1, 2, 3, 4, 5}}, {8, 0, {8, 8, 8, 8, 8}},
        {2, 3, {3, 3, 3, 5, 5}}, {4, 16, {16, 16, 16, 16, 16}},
    };
    for (const Case& c : cases)
    {
        DTVector<int> v(c.step, c.initial);
        EXPECT_EQ(v.GetCapacity(), c.initial);
        for (int i = 0; i < 5; ++i)
        {
            v.PushBack(i * 10);
            EXPECT_EQ(v.GetCapacity(), c.capacities[i]) << "step " << c.step << " append " << i;
        }
        EXPECT_EQ(Contents(v), (std::vector<int>{0, 10, 20, 30, 40}));
    }
}

TEST(DTVector, AppendOfItsOwnElementWhileGrowing)
{
    // With step 1 the vector is full before each later append, so v[0] refers into storage that is
    // about to be freed.
    DTVector<std::string> v(1);
    v.PushBack("first element, long enough to live on the heap");
    for (int i = 0; i < 4; ++i)
        v.PushBack(v[0]);  // storage moves during each append
    ASSERT_EQ(v.GetSize(), 5u);
    for (const std::string& s : v)
        EXPECT_EQ(s, "first element, long enough to live on the heap");
}

TEST(DTVector, InsertAndRemoveKeepOrder)
{
    // Step 2 gives capacity 4 after three appends, so the first insert fits, the one at the front
    // grows the storage to 6, and the last takes the append path.
    DTVector<int> v(2);
    for (int i : {1, 2, 4})
        v.PushBack(i);
    v.Insert(2, 3);
    v.Insert(0, 0);
    v.Insert(v.GetSize(), 5);
    EXPECT_EQ(Contents(v), (std::vector<int>{0, 1, 2, 3, 4, 5}));

    v.RemoveAt(0);
    // The indices refer to the already shifted list: {1, 2, 3, 4, 5} loses the 3 here, then the 5.
    v.RemoveAt(2);
    v.RemoveAt(v.GetSize() - 1);
    EXPECT_EQ(Contents(v), (std::vector<int>{1, 2, 4}));

    EXPECT_EQ(v.Find(4), 2);
    EXPECT_EQ(v.Find(9), -1);
    EXPECT_TRUE(v.Remove(2));
    EXPECT_FALSE(v.Remove(2));
    EXPECT_EQ(Contents(v), (std::vector<int>{1, 4}));
    v.PopBack();
    EXPECT_EQ(v.Back(), 1);
}

TEST(DTVector, ClearKeepsCapacityFreeReleasesIt)
{
    DTVector<int> v(0, 128);
    for (int i = 0; i < 10; ++i)
        v.PushBack(i);
    v.Clear();
    EXPECT_EQ(v.GetSize(), 0u);
    EXPECT_EQ(v.GetCapacity(), 128u);
    v.Reserve(64);  // never shrinks
    EXPECT_EQ(v.GetCapacity(), 128u);
    v.Free();
    EXPECT_EQ(v.GetCapacity(), 0u);
    EXPECT_EQ(v.GetData(), nullptr);
    // Free keeps the growth step of 0, so this append grows the capacity from 0 to 1.
    v.PushBack(7);  // usable again
    EXPECT_EQ(v[0], 7);
}

TEST(DTVector, ElementsAreConstructedAndDestroyedOnce)
{
    ASSERT_EQ(Tracked::sLive, 0);
    {
        DTVector<Tracked> v(3);
        for (int i = 0; i < 10; ++i)
            v.PushBack(Tracked(i));
        EXPECT_EQ(Tracked::sLive, 10);
        v.Insert(5, Tracked(99));
        v.RemoveAt(0);
        // Ten elements became eleven and then ten again; cutting to four leaves 1, 2, 3, 4, since
        // the 99 sat at index 4 after the removal.
        v.Resize(4);
        EXPECT_EQ(Tracked::sLive, 4);
        v.Resize(6);  // value-initialised additions
        EXPECT_EQ(Tracked::sLive, 6);
        EXPECT_EQ(v[5].value, 0);

        DTVector<Tracked> copy(v);
        EXPECT_EQ(Tracked::sLive, 12);
        // Self-assignment must return before Clear, which would destroy the source elements.
        copy = copy;
        EXPECT_EQ(Tracked::sLive, 12);
        EXPECT_EQ(copy.GetSize(), 6u);
        EXPECT_EQ(copy[0].value, 1);
    }
    EXPECT_EQ(Tracked::sLive, 0);
}

TEST(DTVectorDeathTest, IndexOutOfRangeStops)
{
    DTVector<int> v;
    v.PushBack(1);
    // Each death check runs its statement in a child process, so v still holds one element for the
    // next check.
    EXPECT_DEATH(v[1], "out of range");
    EXPECT_DEATH(v.RemoveAt(3), "out of range");
    DTVector<int> empty;
    EXPECT_DEATH(empty.PopBack(), "empty");
}
