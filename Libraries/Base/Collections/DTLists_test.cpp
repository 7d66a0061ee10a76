/*
 * Exercises an intrusive list, which only links nodes the caller owns, and an owning list, which
 * makes a node for each value. Both are singly linked with a head and a tail, so the tests
 * concentrate on removals at either end and on lists that become empty, where both pointers must
 * follow. They also remove nodes during a walk, where the order of reading a link and erasing its
 * node matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Libraries/Base/Collections/DTSimpleLinkList.h"
#include "Libraries/Base/Collections/DTSingleLList.h"

namespace
{
struct Item
{
    explicit Item(int v) : value(v) {}
    int value;
    // A list that relied on this field being null at the start would be caught.
    Item* mpNext = reinterpret_cast<Item*>(0x1);  // garbage until linked
};

// A node whose link has its own name, at the end of the record.
struct Entry
{
    int key;
    Entry* next = nullptr;
};
}  // namespace

// The specialisation must come before the first use of DTSimpleLinkList<Entry>; the general traits
// expect a link named mpNext, which Entry does not have.
template <>
struct DTSimpleLinkListTraits<Entry>
{
    static Entry*& Next(Entry* e) { return e->next; }
};

namespace
{
template <class L>
std::vector<int> Values(const L& list)
{
    std::vector<int> out;
    for (auto* node : list)
        out.push_back(node->value);
    return out;
}
}  // namespace

TEST(DTSimpleLinkList, PushFrontAndBackKeepHeadAndTail)
{
    Item a(1), b(2), c(3), d(4);
    DTSimpleLinkList<Item> list;
    EXPECT_TRUE(list.IsEmpty());
    list.PushBack(&b);
    EXPECT_EQ(list.GetHead(), &b);
    EXPECT_EQ(list.GetTail(), &b);
    list.PushFront(&a);
    list.PushBack(&c);
    list.PushBack(&d);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(list.GetTail(), &d);
    EXPECT_EQ(d.mpNext, nullptr);
    EXPECT_EQ(list.GetCount(), 4u);

    DTSimpleLinkList<Item> front;
    // a has a single link, so joining this list overwrites the one the first list uses; that list
    // is not read again.
    front.PushFront(&a);  // into an empty list: also the tail
    EXPECT_EQ(front.GetTail(), &a);
}

TEST(DTSimpleLinkList, RemoveFixesHeadAndTail)
{
    Item a(1), b(2), c(3), stranger(9);
    DTSimpleLinkList<Item> list;
    list.PushBack(&a);
    list.PushBack(&b);
    list.PushBack(&c);
    EXPECT_FALSE(list.Remove(&stranger));
    EXPECT_TRUE(list.Remove(&c));  // the tail
    EXPECT_EQ(list.GetTail(), &b);
    EXPECT_TRUE(list.Remove(&a));  // the head
    EXPECT_EQ(list.GetHead(), &b);
    EXPECT_EQ(list.PopFront(), &b);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetTail(), nullptr);
    EXPECT_EQ(list.PopFront(), nullptr);
    list.PushBack(&c);  // a tail removed earlier links in cleanly again
    EXPECT_EQ(Values(list), (std::vector<int>{3}));
}

TEST(DTSimpleLinkList, CurrentNodeMayLeaveDuringTheWalk)
{
    Item items[] = {Item(0), Item(1), Item(2), Item(3), Item(4)};
    DTSimpleLinkList<Item> list;
    for (Item& i : items)
        list.PushBack(&i);
    for (Item* i : list)
    {
        // Takes out 0, 2 and 4: the head, a middle node and the tail. The walk still goes on to
        // the next node each time.
        if (i->value % 2 == 0)
            list.Remove(i);
    }
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(list.GetTail(), &items[3]);
}

TEST(DTSimpleLinkList, ClearForgetsWithoutTouchingNodes)
{
    Item a(1), b(2);
    {
        DTSimpleLinkList<Item> list;
        list.PushBack(&a);
        list.PushBack(&b);
        list.Clear();
        EXPECT_TRUE(list.IsEmpty());
        EXPECT_EQ(list.GetTail(), nullptr);
    }
    // Neither Clear nor the list's destructor writes to the nodes, so a still points at b.
    EXPECT_EQ(a.mpNext, &b);  // the nodes keep their links
    EXPECT_EQ(a.value, 1);
}

TEST(DTSimpleLinkList, TraitsNameTheLink)
{
    Entry x{1}, y{2};
    DTSimpleLinkList<Entry> list;
    list.PushBack(&x);
    list.PushBack(&y);
    EXPECT_EQ(x.next, &y);
    EXPECT_EQ(DTSimpleLinkList<Entry>::GetNext(&x), &y);
    EXPECT_TRUE(list.Remove(&x));
    EXPECT_EQ(list.GetHead(), &y);
}

TEST(DTSingleLList, OwnsNodesAndCounts)
{
    DTSingleLList<int> list;
    EXPECT_TRUE(list.IsEmpty());
    list.PushBack(2);
    list.PushBack(3);
    list.PushFront(1);
    EXPECT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(std::vector<int>(list.begin(), list.end()), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list.GetTail()->mValue, 3);

    EXPECT_TRUE(list.Contains(2));
    EXPECT_FALSE(list.Contains(7));
    EXPECT_TRUE(list.Remove(3));  // the tail
    EXPECT_EQ(list.GetTail()->mValue, 2);
    EXPECT_FALSE(list.Remove(3));
    int head = 0;
    EXPECT_TRUE(list.PopFront(&head));
    EXPECT_EQ(head, 1);
    EXPECT_TRUE(list.Remove(2));
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.GetTail(), nullptr);
    EXPECT_FALSE(list.PopFront());
    // Adding to a list that has become empty must set both ends again.
    list.PushBack(5);
    EXPECT_EQ(list.GetHead(), list.GetTail());
}

TEST(DTSingleLList, RemoveOnlyTheFirstOccurrence)
{
    DTSingleLList<int> list;
    for (int v : {4, 1, 4, 2, 4})
        list.PushBack(v);
    EXPECT_TRUE(list.Remove(4));
    EXPECT_EQ(std::vector<int>(list.begin(), list.end()), (std::vector<int>{1, 4, 2, 4}));
    EXPECT_EQ(list.GetCount(), 4u);
}

TEST(DTSingleLList, EraseDuringTheWalkAndPairs)
{
    // Values stored as pairs of consecutive nodes (an entity, then its id): drop the pair of 20.
    DTSingleLList<unsigned long> list;
    for (unsigned long v : {10ul, 100ul, 20ul, 200ul, 30ul, 300ul})
        list.PushBack(v);
    DTSingleLList<unsigned long>::Node* prev = nullptr;
    DTSingleLList<unsigned long>::Node* n = list.GetHead();
    while (n != nullptr)
    {
        if (n->mValue == 20)
        {
            // The id goes first, while it can still be reached through n and n is its predecessor.
            // Erasing n then returns the node after it, here 30, and prev stays on 100, the last
            // node kept.
            list.Erase(n->mpNext, n);  // the id
            n = list.Erase(n, prev);   // the entity
            continue;
        }
        // Steps over a whole pair: prev moves to the id and n to the next entity, so the list must
        // hold an even number of nodes.
        prev = n->mpNext;
        n = prev->mpNext;
    }
    EXPECT_EQ(std::vector<unsigned long>(list.begin(), list.end()),
              (std::vector<unsigned long>{10, 100, 30, 300}));
    EXPECT_EQ(list.GetTail()->mValue, 300u);
    EXPECT_EQ(list.GetCount(), 4u);

    // Erasing through the iterator's node while walking.
    for (auto it = list.begin(); it != list.end(); ++it)
    {
        if (*it >= 100)
        {
            DTSingleLList<unsigned long>::Node* before = nullptr;
            // Erase needs the predecessor, which a singly linked list finds only by walking from
            // the head. Find searches by value, so this reaches the right node because the values
            // are distinct.
            list.Find(*it, &before);
            list.Erase(it.GetNode(), before);
        }
    }
    EXPECT_EQ(std::vector<unsigned long>(list.begin(), list.end()), (std::vector<unsigned long>{10, 30}));
    EXPECT_EQ(list.GetTail()->mValue, 30u);
}
