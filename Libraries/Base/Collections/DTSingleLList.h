// DTSingleLList: a singly linked list of values {head, tail, count}.
//
// Each value lives in a node {value, next} taken from the engine heap; the list owns its nodes and
// frees them when they are removed and when it is destroyed (never what pointer values point to).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

template <class T>
class DTSingleLList
{
public:
    struct Node
    {
        T mValue;
        Node* mpNext;
    };

    // Walks the values from the head. The next node is read before the current value is handed out,
    // so the current node may be removed during the walk.
    class iterator
    {
    public:
        typedef std::forward_iterator_tag iterator_category;
        typedef T value_type;
        typedef ptrdiff_t difference_type;
        typedef T* pointer;
        typedef T& reference;

        explicit iterator(Node* node) : mpNode(node), mpNext(node ? node->mpNext : nullptr) {}
        T& operator*() const { return mpNode->mValue; }
        T* operator->() const { return &mpNode->mValue; }
        Node* GetNode() const { return mpNode; }
        iterator& operator++()
        {
            mpNode = mpNext;
            mpNext = mpNode ? mpNode->mpNext : nullptr;
            return *this;
        }
        bool operator!=(const iterator& other) const { return mpNode != other.mpNode; }
        bool operator==(const iterator& other) const { return mpNode == other.mpNode; }

    private:
        Node* mpNode;
        Node* mpNext;
    };

    constexpr DTSingleLList() : mpHead(nullptr), mpTail(nullptr), muCount(0) {}
    ~DTSingleLList() { Clear(); }
    DTSingleLList(const DTSingleLList&) = delete;
    DTSingleLList& operator=(const DTSingleLList&) = delete;

    Node* GetHead() const { return mpHead; }
    Node* GetTail() const { return mpTail; }
    uint32_t GetCount() const { return muCount; }
    bool IsEmpty() const { return muCount == 0; }

    iterator begin() const { return iterator(mpHead); }
    iterator end() const { return iterator(nullptr); }

    // Appends value at the tail; returns its node.
    Node* PushBack(const T& value)
    {
        Node* node = new Node{value, nullptr};
        if (mpTail != nullptr)
            mpTail->mpNext = node;
        else
            mpHead = node;
        mpTail = node;
        ++muCount;
        return node;
    }

    // Puts value at the head; returns its node.
    Node* PushFront(const T& value)
    {
        Node* node = new Node{value, mpHead};
        mpHead = node;
        if (mpTail == nullptr)
            mpTail = node;
        ++muCount;
        return node;
    }

    // The first node holding value, or null; prev (when given) receives its predecessor.
    Node* Find(const T& value, Node** prev = nullptr) const
    {
        Node* p = nullptr;
        for (Node* n = mpHead; n != nullptr; p = n, n = n->mpNext)
        {
            if (n->mValue == value)
            {
                if (prev != nullptr)
                    *prev = p;
                return n;
            }
        }
        return nullptr;
    }

    bool Contains(const T& value) const { return Find(value) != nullptr; }

    // Removes and frees the first node holding value; false when there is none.
    bool Remove(const T& value)
    {
        Node* prev = nullptr;
        Node* node = Find(value, &prev);
        if (node == nullptr)
            return false;
        Erase(node, prev);
        return true;
    }

    // Unlinks and frees node, whose predecessor is prev (null for the head). Returns the node that
    // followed it.
    Node* Erase(Node* node, Node* prev)
    {
        Node* next = node->mpNext;
        if (prev != nullptr)
            prev->mpNext = next;
        else
            mpHead = next;
        if (mpTail == node)
            mpTail = prev;
        --muCount;
        delete node;
        return next;
    }

    // Removes the head; false when the list is empty. value (when given) receives its value.
    bool PopFront(T* value = nullptr)
    {
        if (mpHead == nullptr)
            return false;
        if (value != nullptr)
            *value = mpHead->mValue;
        Erase(mpHead, nullptr);
        return true;
    }

    // Frees every node.
    void Clear()
    {
        Node* n = mpHead;
        while (n != nullptr)
        {
            Node* next = n->mpNext;
            delete n;
            n = next;
        }
        mpHead = nullptr;
        mpTail = nullptr;
        muCount = 0;
    }

private:
    Node* mpHead;
    Node* mpTail;
    uint32_t muCount;
};

static_assert(sizeof(DTSingleLList<void*>) == 12, "DTSingleLList is head, tail, count");
static_assert(sizeof(DTSingleLList<void*>::Node) == 8, "a DTSingleLList node is value, next");
