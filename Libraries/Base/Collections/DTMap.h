// DTMap: the engine's chained hash map with a bucket count fixed at construction.
//
// Layout (16 bytes): class word, bucket array, bucket count, entry count. A key goes to bucket
// Hash(key) modulo the bucket count; each bucket is a chain of nodes {key, value, next} with the
// newest node at its head. Enumeration visits the buckets in ascending order and each chain from its
// head. Nodes come from the engine heap; the map frees its nodes and bucket array, never what the
// values point to.
#pragma once

#include <cstdint>

#include "Libraries/Base/Debug/DTAssert.h"

// Hash of a key for DTMap: the key's own value (an address for pointer keys).
template <class K>
struct DTHashGeneratorT
{
    static unsigned long Hash(const K& key) { return static_cast<unsigned long>(key); }
};

template <class K>
struct DTHashGeneratorT<K*>
{
    static unsigned long Hash(K* key) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(key)); }
};

template <class K, class V, class H = DTHashGeneratorT<K> >
class DTMap
{
public:
    struct Node
    {
        K mKey;
        V mValue;
        Node* mpNext;
    };

    // Visits every node: buckets in ascending order, each chain from its head. The next node is
    // found before the current one is handed out, so the current node may be removed meanwhile.
    class iterator
    {
    public:
        iterator(const DTMap* map, uint32_t bucket, Node* node) : mpMap(map), muBucket(bucket), mpNode(node)
        {
            FindNext();
        }
        Node& operator*() const { return *mpNode; }
        Node* operator->() const { return mpNode; }
        iterator& operator++()
        {
            mpNode = mpNextNode;
            FindNext();
            return *this;
        }
        bool operator!=(const iterator& other) const { return mpNode != other.mpNode; }
        bool operator==(const iterator& other) const { return mpNode == other.mpNode; }

    private:
        // Makes mpNode the first node at or after the current position; remembers its successor.
        void FindNext()
        {
            while (mpNode == nullptr && mpMap != nullptr && muBucket < mpMap->muBucketCount)
                mpNode = mpMap->mppBuckets[muBucket++];
            mpNextNode = mpNode ? mpNode->mpNext : nullptr;
        }

        const DTMap* mpMap;
        uint32_t muBucket;  // next bucket to look in
        Node* mpNode;
        Node* mpNextNode;
    };

    explicit DTMap(uint32_t bucketCount = 37) : mppBuckets(nullptr), muBucketCount(bucketCount), muCount(0)
    {
        DTASSERT_MSG(bucketCount > 0, "DTMap needs at least one bucket");
        mppBuckets = new Node*[bucketCount]();
    }
    virtual ~DTMap()
    {
        Clear();
        delete[] mppBuckets;
    }
    DTMap(const DTMap&) = delete;
    DTMap& operator=(const DTMap&) = delete;

    uint32_t GetCount() const { return muCount; }
    uint32_t GetBucketCount() const { return muBucketCount; }
    bool IsEmpty() const { return muCount == 0; }

    iterator begin() const { return iterator(this, 0, nullptr); }
    iterator end() const { return iterator(nullptr, 0, nullptr); }

    // Pushes a new node {key, value} at the head of the key's chain (an existing node with the same
    // key is not looked for: it is shadowed until the new one is removed). Returns the stored value.
    V* Insert(const K& key, const V& value)
    {
        Node** bucket = &mppBuckets[BucketOf(key)];
        Node* node = new Node{key, value, *bucket};
        *bucket = node;
        ++muCount;
        return &node->mValue;
    }

    // The value stored under key (the newest one), or null.
    V* Find(const K& key) const
    {
        for (Node* n = mppBuckets[BucketOf(key)]; n != nullptr; n = n->mpNext)
        {
            if (n->mKey == key)
                return &n->mValue;
        }
        return nullptr;
    }

    // Stores value under key: overwrites the value of an existing node, else inserts.
    V* Set(const K& key, const V& value)
    {
        V* slot = Find(key);
        if (slot == nullptr)
            return Insert(key, value);
        *slot = value;
        return slot;
    }

    // Removes and frees the newest node of key; false when there is none.
    bool Remove(const K& key)
    {
        Node** link = &mppBuckets[BucketOf(key)];
        for (Node* n = *link; n != nullptr; link = &n->mpNext, n = n->mpNext)
        {
            if (n->mKey == key)
            {
                *link = n->mpNext;
                delete n;
                --muCount;
                return true;
            }
        }
        return false;
    }

    // Frees every node; the bucket array stays.
    void Clear()
    {
        for (uint32_t b = 0; b < muBucketCount; ++b)
        {
            Node* n = mppBuckets[b];
            while (n != nullptr)
            {
                Node* next = n->mpNext;
                delete n;
                n = next;
            }
            mppBuckets[b] = nullptr;
        }
        muCount = 0;
    }

    // Head of bucket b's chain.
    Node* GetBucket(uint32_t b) const
    {
        DTASSERT_MSG(b < muBucketCount, "DTMap bucket %u out of range (%u buckets)", b, muBucketCount);
        return mppBuckets[b];
    }

private:
    uint32_t BucketOf(const K& key) const { return static_cast<uint32_t>(H::Hash(key) % muBucketCount); }

    Node** mppBuckets;
    uint32_t muBucketCount;
    uint32_t muCount;
};

static_assert(sizeof(DTMap<unsigned long, void*>) == 16, "DTMap is class word, buckets, bucket count, count");
static_assert(sizeof(DTMap<unsigned long, void*>::Node) == 12, "a DTMap node is key, value, next");
