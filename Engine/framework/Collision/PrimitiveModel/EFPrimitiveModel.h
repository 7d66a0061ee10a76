// A game object's set of primitives: a fixed array of load-unit primitives with a hash table sorted for
// binary search, followed by a growable list of run-time primitives. Indexes 0 to n - 1 name the
// load-unit primitives in array order, n and above the run-time ones in creation order.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/framework/Collision/Primitives/EFPrimitive.h"
#include "Libraries/Base/Collections/DTVector.h"

namespace database
{

// One entry of a primitive model's hash table (sorted by ascending hash, unsigned).
struct EFPrimitiveHashEntry
{
    uint32_t muiHash;
    uint32_t muiIndex;
};

// The binary search's comparison: 1 when the key hash is above the entry's, -1 below, 0 equal.
int PrimitiveHashCompareKeys(const void* key, const void* entry);

class EFPrimitiveModel
{
public:
    // In place inside its game-object item: the containers and their primitives are built where they lie.
    // A primitive of an unknown kind, one with negative or non-finite sizes and any record reaching
    // outside the load unit's data is refused with a message and left out (its index yields null).
    explicit EFPrimitiveModel(const lip::RelocationContext& ctx);
    // Before a load builds one stored `at` bytes into an item of `available` bytes (its offsets count
    // from the item): null when its container table, containers and their primitive records lie inside
    // on their words, else the reason. StoredParts gives those as {begin, end} from the item (at most
    // `room` written) and returns how many there are.
    static const char* CheckStored(const uint8_t* item, uint32_t at, unsigned long available);
    static uint32_t StoredParts(const uint8_t* item, uint32_t at, uint32_t (*ranges)[2], uint32_t room);
    // For a game object made at run time: no load-unit primitives.
    EFPrimitiveModel();
    // Destroys the run-time primitives and their list, then the load-unit containers with theirs.
    ~EFPrimitiveModel();
    EFPrimitiveModel(const EFPrimitiveModel&) = delete;
    EFPrimitiveModel& operator=(const EFPrimitiveModel&) = delete;

    // A run-time primitive of shape code 2-6 (2 and 6 with objColl are the physics layer's convex hull and
    // polygon, without a resource until their Init), appended to the run-time list; null for any other
    // code. The joint index starts at the object's own transform.
    EFPrimitive* CreatePrimitive(unsigned long tag, unsigned long shape, DTTransfo* transfo, bool objColl);
    // An empty run-time index (GetPrimitiveFromIndex gives null), where a refused record of a model's
    // table would have been, so that the records after it keep their indexes.
    void AddEmptyPrimitive();
    // Destroys a run-time primitive and removes its container; anything else is left alone.
    void RemovePrimitive(EFPrimitive* prim);
    // The primitive at an index; null past the end or for a refused load-unit entry.
    EFPrimitive* GetPrimitiveFromIndex(unsigned long index) const;
    unsigned long GetNbPrimitives() const;
    // The index stored with a hash, 0xFFFFFFFF when absent (always for run-time primitives).
    unsigned long GetPrimitiveIndexFromHash(unsigned long hash) const;
    // Appends (without clearing) every primitive with the tag: load-unit ones first, then run-time ones.
    void GetPrimitivesWithTag(unsigned long tag, std::vector<EFPrimitive*>& out) const;

    // The record as stored in load units (16 bytes; public so its layout can be pinned).
    uint32_t muiCount;
    EFStaticPrimitiveContainer** mppContainers;
    DTVector<EFDynamicPrimitiveContainer>* mpRuntime;  // owned; ignored in the file
    EFPrimitiveHashEntry* mpHashTable;
};
static_assert(sizeof(EFPrimitiveModel) == kEFPrimitiveModelSize, "the primitive model is 16 bytes");

// Checks a stored primitive record (first word its run-time type id) before it is built in place: a known
// kind, inside the context's data, with valid sizes. Null when it can be built, else why not.
const char* CheckPrimitiveRecord(const uint8_t* record, const lip::RelocationContext& ctx);

}  // namespace database
