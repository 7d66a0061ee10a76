// DTSimpleLinkList: an intrusive singly linked list with head and tail.
//
// The nodes carry the link themselves: by default a member `T* mpNext`; a node type whose link has
// another name specialises DTSimpleLinkListTraits. The list never owns its nodes: emptying or
// destroying it forgets them without deleting them. A node is in at most one list at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

template <class T>
struct DTSimpleLinkListTraits
{
    static T*& Next(T* node) { return node->mpNext; }
};

template <class T, class Traits = DTSimpleLinkListTraits<T> >
class DTSimpleLinkList
{
public:
    // Walks the nodes from the head. The next node is read before the current one is handed out,
    // so the current node may be removed during the walk.
    class iterator
    {
    public:
        typedef std::forward_iterator_tag iterator_category;
        typedef T* value_type;
        typedef ptrdiff_t difference_type;
        typedef T** pointer;
        typedef T* reference;

        explicit iterator(T* node) : mpNode(node), mpNext(node ? Traits::Next(node) : nullptr) {}
        T* operator*() const { return mpNode; }
        iterator& operator++()
        {
            mpNode = mpNext;
            mpNext = mpNode ? Traits::Next(mpNode) : nullptr;
            return *this;
        }
        bool operator!=(const iterator& other) const { return mpNode != other.mpNode; }
        bool operator==(const iterator& other) const { return mpNode == other.mpNode; }

    private:
        T* mpNode;
        T* mpNext;
    };

    constexpr DTSimpleLinkList() : mpHead(nullptr), mpTail(nullptr) {}
    ~DTSimpleLinkList() {}
    DTSimpleLinkList(const DTSimpleLinkList&) = delete;
    DTSimpleLinkList& operator=(const DTSimpleLinkList&) = delete;

    T* GetHead() const { return mpHead; }
    T* GetTail() const { return mpTail; }
    bool IsEmpty() const { return mpHead == nullptr; }
    static T* GetNext(T* node) { return Traits::Next(node); }

    iterator begin() const { return iterator(mpHead); }
    iterator end() const { return iterator(nullptr); }

    // Puts node at the head (it is also the tail when the list was empty).
    void PushFront(T* node)
    {
        Traits::Next(node) = mpHead;
        mpHead = node;
        if (mpTail == nullptr)
            mpTail = node;
    }

    // Puts node at the tail.
    void PushBack(T* node)
    {
        Traits::Next(node) = nullptr;
        if (mpTail != nullptr)
            Traits::Next(mpTail) = node;
        else
            mpHead = node;
        mpTail = node;
    }

    // Unlinks and returns the head, or null when empty.
    T* PopFront()
    {
        T* node = mpHead;
        if (node == nullptr)
            return nullptr;
        mpHead = Traits::Next(node);
        if (mpHead == nullptr)
            mpTail = nullptr;
        Traits::Next(node) = nullptr;
        return node;
    }

    // Unlinks node; false when it is not in this list.
    bool Remove(T* node)
    {
        T* prev = nullptr;
        for (T* n = mpHead; n != nullptr; prev = n, n = Traits::Next(n))
        {
            if (n != node)
                continue;
            if (prev != nullptr)
                Traits::Next(prev) = Traits::Next(n);
            else
                mpHead = Traits::Next(n);
            if (mpTail == n)
                mpTail = prev;
            Traits::Next(n) = nullptr;
            return true;
        }
        return false;
    }

    bool Contains(const T* node) const
    {
        for (T* n = mpHead; n != nullptr; n = Traits::Next(n))
        {
            if (n == node)
                return true;
        }
        return false;
    }

    // Number of nodes (walks the list).
    uint32_t GetCount() const
    {
        uint32_t count = 0;
        for (T* n = mpHead; n != nullptr; n = Traits::Next(n))
            ++count;
        return count;
    }

    // Forgets every node; the nodes themselves are left as they are.
    void Clear()
    {
        mpHead = nullptr;
        mpTail = nullptr;
    }

protected:
    T* mpHead;
    T* mpTail;
};

namespace dtsimplelinklist_layout
{
struct Node
{
    Node* mpNext;
};
static_assert(sizeof(DTSimpleLinkList<Node>) == 8, "DTSimpleLinkList is head and tail");
}  // namespace dtsimplelinklist_layout
