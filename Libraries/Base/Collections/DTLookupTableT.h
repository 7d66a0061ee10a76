// DTLookupTableT: a fixed-bucket hash table with a reserve of chain nodes allocated once.
//
// Layout: entry count, N bucket nodes inline, spare count, spare node array, free-list head. A node
// is {key, value, next}; a bucket node whose key is 0 is empty, so key 0 can never be stored. The first
// key stored in a bucket lives in the bucket node; later keys take spare nodes, linked directly behind
// the bucket node (so a chain reads: first key ever stored, then the newer keys, newest first). No
// allocation happens after construction.
//
// H supplies the bucket of a key: `static uint32_t Hash(const K& key)`, below N.
//
// When every spare node is in use, an insertion reserves one more block of spareCount nodes (released
// with the table): the table never refuses a key, and nodes never move, so a value slot stays put.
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
        : muCount(0), muSpareCount(spareCount), mpSpares(nullptr), mpFreeList(nullptr), mpExtraBlocks(nullptr)
    {
        DTASSERT_MSG(spareCount != 0, "DTLookupTableT needs spare nodes");
        mpSpares = new NodeT[spareCount];
        ResetNodes();
    }
    ~DTLookupTableT()
    {
        delete[] mpSpares;
        while (mpExtraBlocks != nullptr)
        {
            NodeT* block = mpExtraBlocks;
            mpExtraBlocks = block[0].mpNext;
            delete[] block;
        }
    }
    DTLookupTableT(const DTLookupTableT&) = delete;
    DTLookupTableT& operator=(const DTLookupTableT&) = delete;

    uint32_t GetCount() const { return muCount; }
    uint32_t GetSpareCount() const { return muSpareCount; }

    // Stores (key, value); a key already present is not looked for. Key 0 is refused (a stop of the
    // program: the table's users treat a missing entry as a dead object). Returns the stored value slot.
    V* Insert(const K& key, const V& value)
    {
        DTASSERT_MSG(key != K(0), "DTLookupTableT cannot store key 0");
        NodeT& bucket = maBuckets[BucketOf(key)];
        NodeT* node = &bucket;
        if (bucket.mKey != K(0))
        {
            if (mpFreeList == nullptr)
            {
                AddSpareBlock();
            }
            node = mpFreeList;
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
        mpFreeList = &mpSpares[0];
        // Reserved blocks stay; their nodes follow the first array's in the free list.
        NodeT* last = &mpSpares[muSpareCount - 1];
        for (NodeT* block = mpExtraBlocks; block != nullptr; block = block[0].mpNext)
        {
            for (uint32_t i = 1; i < muSpareCount + 1; ++i)
                block[i].mpNext = i < muSpareCount ? &block[i + 1] : nullptr;
            last->mpNext = &block[1];
            last = &block[muSpareCount];
        }
        muCount = 0;
    }

    // Nodes reserved beyond the first spare array (0 until the first one ran out).
    uint32_t GetExtraSpareCount() const
    {
        uint32_t count = 0;
        for (NodeT* block = mpExtraBlocks; block != nullptr; block = block[0].mpNext)
            count += muSpareCount;
        return count;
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

    // A block is spareCount + 1 nodes: node 0 links the blocks, the rest join the free list.
    void AddSpareBlock()
    {
        NodeT* block = new NodeT[muSpareCount + 1];
        block[0].mpNext = mpExtraBlocks;
        mpExtraBlocks = block;
        for (uint32_t i = 1; i < muSpareCount + 1; ++i)
            block[i].mpNext = i < muSpareCount ? &block[i + 1] : mpFreeList;
        mpFreeList = &block[1];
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
    NodeT* mpExtraBlocks;  // blocks reserved when the spares ran out, newest first
};

namespace dtlookuptable_layout
{
struct Low9Bits
{
    static uint32_t Hash(uint32_t key) { return key & 511; }
};
static_assert(sizeof(DTLookupTableT<uint32_t, void*, Low9Bits, 512>) == 4 + 512 * 12 + 4 + 4 + 4 + 4,
              "DTLookupTableT is count, the inline buckets, spare count, spare array, free-list head, and "
              "the blocks reserved beyond the spares");
static_assert(sizeof(DTLookupTableReserved::NodeT<uint32_t, void*>) == 12, "a node is key, value, next");
}  // namespace dtlookuptable_layout
