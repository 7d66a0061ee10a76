// DTLookupTableT: a fixed-bucket hash table with a reserve of chain nodes allocated once.
//
// Layout: entry count, N bucket nodes inline, spare count, spare node array, free-list head. A node
// is {key, value, next}; a bucket node whose key is 0 is empty, so key 0 can never be stored. The first
// key stored in a bucket lives in the bucket node; later keys take spare nodes, linked directly behind
// the bucket node (so a chain reads: first key ever stored, then the newer keys, newest first). No
// allocation happens after construction.
//
// H supplies the bucket of a key: `static uint32_t Hash(const K& key)`, below N.
#pragma once

#include <cstdint>

#include "Libraries/Base/Debug/DTAssert.h"

namespace DTLookupTableReserved
{
template <class K, class V>
struct NodeT
{
    K mKey;
    V mValue;
    NodeT* mpNext;
};
}  // namespace DTLookupTableReserved

template <class K, class V, class H, uint32_t N>
class DTLookupTableT
{
public:
    typedef DTLookupTableReserved::NodeT<K, V> NodeT;

    // Builds the table with spareCount chain nodes, all buckets empty.
    explicit DTLookupTableT(uint32_t spareCount)
        : muCount(0), muSpareCount(spareCount), mpSpares(nullptr), mpFreeList(nullptr)
    {
        mpSpares = spareCount != 0 ? new NodeT[spareCount] : nullptr;
        ResetNodes();
    }
    ~DTLookupTableT() { delete[] mpSpares; }
    DTLookupTableT(const DTLookupTableT&) = delete;
    DTLookupTableT& operator=(const DTLookupTableT&) = delete;

    uint32_t GetCount() const { return muCount; }
    uint32_t GetSpareCount() const { return muSpareCount; }

    // Stores (key, value); a key already present is not looked for. Key 0 is refused and so is an
    // insertion that needs a spare node when none is left: both stop the program, since the table's
    // users treat a missing entry as a dead object. Returns the stored value slot.
    V* Insert(const K& key, const V& value)
    {
        DTASSERT_MSG(key != K(0), "DTLookupTableT cannot store key 0");
        NodeT& bucket = maBuckets[BucketOf(key)];
        NodeT* node = &bucket;
        if (bucket.mKey != K(0))
        {
            node = mpFreeList;
            DTASSERT_MSG(node != nullptr, "DTLookupTableT: all %u spare nodes are in use", muSpareCount);
            mpFreeList = node->mpNext;
            node->mpNext = bucket.mpNext;
            bucket.mpNext = node;
        }
        node->mKey = key;
        node->mValue = value;
        ++muCount;
        return &node->mValue;
    }

    // Finds key: node receives its node and prev its predecessor in the chain (null for the bucket node);
    // not found gives null in both.
    void GetNodeFromKey(const K& key, NodeT*& node, NodeT*& prev)
    {
        node = nullptr;
        prev = nullptr;
        NodeT* bucket = &maBuckets[BucketOf(key)];
        if (bucket->mKey == K(0))
            return;
        NodeT* p = nullptr;
        for (NodeT* n = bucket; n != nullptr; p = n, n = n->mpNext)
        {
            if (n->mKey == key)
            {
                node = n;
                prev = p;
                return;
            }
        }
    }

    // The value stored under key, or null.
    V* Find(const K& key)
    {
        NodeT *node, *prev;
        GetNodeFromKey(key, node, prev);
        return node ? &node->mValue : nullptr;
    }
    const V* Find(const K& key) const { return const_cast<DTLookupTableT*>(this)->Find(key); }

    // Removes key; null when it is absent. Otherwise returns the value slot of the node the entry
    // was found in: a bucket node that took over its successor holds the successor's value there; a
    // released node's slot still holds the erased value until the node is reused.
    V* Erase(const K& key)
    {
        NodeT *node, *prev;
        GetNodeFromKey(key, node, prev);
        if (node == nullptr)
            return nullptr;
        V* slot = &node->mValue;
        if (prev != nullptr)
        {
            prev->mpNext = node->mpNext;
            Release(node);
        }
        else if (node->mpNext != nullptr)
        {
            NodeT* successor = node->mpNext;
            node->mKey = successor->mKey;
            node->mValue = successor->mValue;
            node->mpNext = successor->mpNext;
            Release(successor);
        }
        else
        {
            node->mKey = K(0);
        }
        --muCount;
        return slot;
    }

    // Empties every bucket and chains the spares in array order into the free list. Values are not
    // cleared.
    void ResetNodes()
    {
        for (uint32_t b = 0; b < N; ++b)
        {
            maBuckets[b].mKey = K(0);
            maBuckets[b].mpNext = nullptr;
        }
        for (uint32_t i = 0; i < muSpareCount; ++i)
            mpSpares[i].mpNext = i + 1 < muSpareCount ? &mpSpares[i + 1] : nullptr;
        mpFreeList = muSpareCount != 0 ? &mpSpares[0] : nullptr;
        muCount = 0;
    }

    // Bucket node b (its key is 0 when the bucket is empty).
    const NodeT& GetBucket(uint32_t b) const
    {
        DTASSERT_MSG(b < N, "DTLookupTableT bucket %u out of range (%u buckets)", b, N);
        return maBuckets[b];
    }

private:
    uint32_t BucketOf(const K& key) const
    {
        const uint32_t b = H::Hash(key);
        DTASSERT_MSG(b < N, "DTLookupTableT hash gave bucket %u of %u", b, N);
        return b;
    }

    void Release(NodeT* node)
    {
        node->mpNext = mpFreeList;
        mpFreeList = node;
    }

    uint32_t muCount;
    NodeT maBuckets[N];
    uint32_t muSpareCount;
    NodeT* mpSpares;
    NodeT* mpFreeList;
};

namespace dtlookuptable_layout
{
struct Low9Bits
{
    static uint32_t Hash(uint32_t key) { return key & 511; }
};
static_assert(sizeof(DTLookupTableT<uint32_t, void*, Low9Bits, 512>) == 4 + 512 * 12 + 4 + 4 + 4,
              "DTLookupTableT is count, the inline buckets, spare count, spare array, free-list head");
static_assert(sizeof(DTLookupTableReserved::NodeT<uint32_t, void*>) == 12, "a node is key, value, next");
}  // namespace dtlookuptable_layout
