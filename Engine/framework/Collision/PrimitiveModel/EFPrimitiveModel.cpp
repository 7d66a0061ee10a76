/*
 * Builds a game object's primitives in place from load-unit bytes, keeps a second list of
 * heap-made ones, and finds both by index or tag. Before a load, CheckStored walks the raw offsets
 * and StoredParts repeats that walk to report byte ranges, so both must skip the same entries. The
 * constructor then relocates the table, containers and primitives, and sets refused entries to
 * null instead of closing the gap, which keeps indexes stable. The kind table supplies record
 * sizes to all of these steps. Run-time primitives are deleted here, while load-unit ones only
 * have their destructors run.
 */
#include "Engine/framework/Collision/PrimitiveModel/EFPrimitiveModel.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "Engine/framework/Collision/ObjCollision/EFObjCollisionKinds.h"
#include "Engine/framework/Collision/Tesmora/ObjCollisionPolygon.h"
#include "Engine/framework/Environment/CollisionPolygon.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace database
{

namespace
{
// The primitive records a container may point to: run-time type, shape code, record size, shape offset.
struct PrimitiveKind
{
    uint32_t muiType;
    uint32_t muiShape;
    // Bytes that must lie inside the data before the record may be built; it is the size of the
    // class, so the class layout must match the stored record.
    uint32_t muiSize;
    // Where the embedded shape starts, counted from the record; object-collision records have
    // their own head size in front of it.
    uint32_t muiShapeOffset;
};
// A type missing here is refused by CheckPrimitiveRecord, so a new primitive class needs a row as
// well as a factory entry.
const PrimitiveKind kPrimitiveKinds[] = {
    {EFRTT_PRIMITIVE_BBOX, EFPRIM_BBOX, sizeof(EFPrimitiveBBox), kEFPrimitiveHeadSize},
    {EFRTT_PRIMITIVE_POLYGON, EFPRIM_POLYGON, sizeof(EFPrimitivePolygon), kEFPrimitiveHeadSize},
    {EFRTT_PRIMITIVE_SPHERE, EFPRIM_SPHERE, sizeof(EFPrimitiveSphere), kEFPrimitiveHeadSize},
    {EFRTT_PRIMITIVE_SWEPT_SPHERE, EFPRIM_SWEPT_SPHERE, sizeof(EFPrimitiveSweptSphere), kEFPrimitiveHeadSize},
    {EFRTT_OBJ_COLLISION_BBOX, EFPRIM_BBOX, sizeof(EFObjCollisionBBox), kEFObjCollisionHeadSize},
    {EFRTT_OBJ_COLLISION_SPHERE, EFPRIM_SPHERE, sizeof(EFObjCollisionSphere), kEFObjCollisionHeadSize},
    {EFRTT_OBJ_COLLISION_SWEPT_SPHERE, EFPRIM_SWEPT_SPHERE, sizeof(EFObjCollisionSweptSphere),
     kEFObjCollisionHeadSize},
    // The physics layer's polygon and convex-hull kinds: the record, an EFShape and a resource pointer.
    {EFRTT_OBJ_COLLISION_POLYGON, EFPRIM_POLYGON, sizeof(Tesmora::ObjCollisionPolygon), kEFObjCollisionHeadSize},
    {EFRTT_OBJ_COLLISION_CONVEX_HULL, EFPRIM_CONVEX_HULL, sizeof(Tesmora::ObjCollisionConvexHull),
     kEFObjCollisionHeadSize},
};

// Null means the type is unknown: CheckPrimitiveRecord then refuses the record, and
// StoredPrimitiveSize falls back to the type word alone.
const PrimitiveKind* FindKind(uint32_t type)
{
    for (const PrimitiveKind& kind : kPrimitiveKinds)
    {
        if (kind.muiType == type)
            return &kind;
    }
    return nullptr;
}
}  // namespace

// Each test makes the next read possible: the first word is proved inside before the type is read,
// the type gives the size, and the whole record is proved inside before its shape is examined. The
// record must already be a relocated pointer, not a stored offset.
const char* CheckPrimitiveRecord(const uint8_t* record, const lip::RelocationContext& ctx)
{
    if (!ctx.IsInsideDataFor(reinterpret_cast<const uint32_t*>(record)))
        return "record reaches outside the load unit";
    uint32_t type;
    std::memcpy(&type, record, sizeof(type));
    const PrimitiveKind* kind = FindKind(type);
    if (kind == nullptr)
        return "unknown primitive kind";
    if (!ctx.IsInsideData(record, kind->muiSize))
        return "record reaches outside the load unit";
    // The polygon shape's own record is checked by its constructor (its offsets lead elsewhere).
    return CheckShapeRecord(kind->muiShape, record + kind->muiShapeOffset);
}

namespace
{
// The stored model's words: primitive count and container table.
constexpr uint32_t kCountAt = 0;
constexpr uint32_t kContainersAt = 4;
constexpr uint32_t kContainerPrimitiveAt = 4;  // after the container's dispatch word

// The bytes a stored primitive record takes: its kind's size, or its type word for a kind that the
// constructor leaves out.
uint32_t StoredPrimitiveSize(const uint8_t* item, uint32_t primitive)
{
    const PrimitiveKind* kind = FindKind(lip::StoredWordAt(item, primitive));
    return kind != nullptr ? kind->muiSize : 4;
}

// A polygon primitive's shape relocates its polygon table and its polygons in place: their count and
// table words (pinned with EFShapePolygon's layout), and the offsets from the item they lie at.
constexpr uint32_t kPolygonCountAt = kEFPrimitiveHeadSize + 64;
constexpr uint32_t kPolygonTableAt = kEFPrimitiveHeadSize + 68;
// Writes the outputs only for an EFRTT_PRIMITIVE_POLYGON record, and returns true only when there
// is a table to walk. Callers preset both outputs to 0 and use them only on true.
bool StoredPolygons(const uint8_t* item, uint32_t primitive, uint32_t* count, uint32_t* table)
{
    if (lip::StoredWordAt(item, primitive) != EFRTT_PRIMITIVE_POLYGON)
    {
        return false;
    }
    *count = lip::StoredWordAt(item, uint64_t(primitive) + kPolygonCountAt);
    *table = lip::StoredWordAt(item, uint64_t(primitive) + kPolygonTableAt);
    return *count != 0 && !lip::IsNullOffset(*table);
}
}  // namespace

// The stored words are read by raw offset, so moving a member of the class has to fail here at
// compile time.
static_assert(offsetof(EFPrimitiveModel, muiCount) == kCountAt, "stored count");
static_assert(offsetof(EFPrimitiveModel, mppContainers) == kContainersAt, "stored container table");

// Only reads, and works on offsets that are not yet relocated. No span test here covers the
// model's own two words at `at`; placing them inside the item is the caller's part.
const char* EFPrimitiveModel::CheckStored(const uint8_t* item, uint32_t at, unsigned long available)
{
    const uint32_t count = lip::StoredWordAt(item, uint64_t(at) + kCountAt);
    const uint32_t table = lip::StoredWordAt(item, uint64_t(at) + kContainersAt);
    // A model without entries or without a table has nothing to walk and passes; the constructor
    // sets the count to 0 when the table is null.
    if (count == 0 || lip::IsNullOffset(table))
    {
        return nullptr;
    }
    // The product is taken in 64 bits: a count of 0x40000001 times 4 would wrap to 4 in 32 bits
    // and pass as a table of one entry.
    if (!lip::IsStoredSpanInside(table, uint64_t(count) * 4, available, 4))
    {
        return "a primitive model's container table lies outside its image";
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t container = lip::StoredWordAt(item, table + uint64_t(i) * 4);
        // A null entry is a legal hole that keeps the indexes behind it in place, so it is skipped
        // and not reported.
        if (lip::IsNullOffset(container))
        {
            continue;
        }
        if (!lip::IsStoredSpanInside(container, kEFStaticPrimitiveContainerSize, available, 4))
        {
            return "a primitive model's container lies outside its image";
        }
        const uint32_t primitive = lip::StoredWordAt(item, uint64_t(container) + kContainerPrimitiveAt);
        // The 4-byte test must stay in front of the full one, because working out the full size
        // reads the type word.
        if (!lip::IsNullOffset(primitive) &&
            (!lip::IsStoredSpanInside(primitive, 4, available, 4) ||
             !lip::IsStoredSpanInside(primitive, StoredPrimitiveSize(item, primitive), available, 4)))
        {
            return "a primitive model's primitive lies outside its image";
        }
        uint32_t polygons = 0;
        uint32_t polygonTable = 0;
        // The null test comes first so that StoredPolygons never reads a type word through a null
        // offset.
        if (lip::IsNullOffset(primitive) || !StoredPolygons(item, primitive, &polygons, &polygonTable))
        {
            continue;
        }
        if (!lip::IsStoredSpanInside(polygonTable, uint64_t(polygons) * 4, available, 4))
        {
            return "a collision shape's polygon table lies outside its image";
        }
        for (uint32_t p = 0; p < polygons; ++p)
        {
            const uint32_t polygon = lip::StoredWordAt(item, polygonTable + uint64_t(p) * 4);
            // The span covers the fixed polygon record only, not the vertices it leads to.
            if (!lip::IsNullOffset(polygon) &&
                !lip::IsStoredSpanInside(polygon, sizeof(CollisionPolygon), available, 4))
            {
                return "a collision shape's polygon lies outside its image";
            }
        }
    }
    return nullptr;
}

// Tests no bounds, so it is meant for an item that CheckStored has passed. Ranges come in walk
// order, neither sorted nor merged: two entries sharing one container with a sphere give five
// ranges, the table and then container and primitive twice.
uint32_t EFPrimitiveModel::StoredParts(const uint8_t* item, uint32_t at, uint32_t (*ranges)[2], uint32_t room)
{
    const uint32_t count = lip::StoredWordAt(item, uint64_t(at) + kCountAt);
    const uint32_t table = lip::StoredWordAt(item, uint64_t(at) + kContainersAt);
    uint32_t n = 0;
    auto add = [&](uint32_t begin, uint32_t size)
    {
        // Counting goes on after the room is used up, so a result above `room` tells the caller
        // how many ranges it needs; with a room of 0 nothing is written.
        if (n < room)
        {
            ranges[n][0] = begin;
            ranges[n][1] = begin + size;
        }
        ++n;
    };
    if (count == 0 || lip::IsNullOffset(table))
    {
        return 0;
    }
    add(table, count * 4);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t container = lip::StoredWordAt(item, table + uint64_t(i) * 4);
        if (lip::IsNullOffset(container))
        {
            continue;
        }
        add(container, kEFStaticPrimitiveContainerSize);
        const uint32_t primitive = lip::StoredWordAt(item, uint64_t(container) + kContainerPrimitiveAt);
        if (lip::IsNullOffset(primitive))
        {
            continue;
        }
        // A primitive of an unknown kind still contributes the 4 bytes of its type word.
        add(primitive, StoredPrimitiveSize(item, primitive));
        uint32_t polygons = 0;
        uint32_t polygonTable = 0;
        if (StoredPolygons(item, primitive, &polygons, &polygonTable))
        {
            add(polygonTable, polygons * 4);
            for (uint32_t p = 0; p < polygons; ++p)
            {
                const uint32_t polygon = lip::StoredWordAt(item, polygonTable + uint64_t(p) * 4);
                if (!lip::IsNullOffset(polygon))
                {
                    add(polygon, sizeof(CollisionPolygon));
                }
            }
        }
    }
    return n;
}

int PrimitiveHashCompareKeys(const void* key, const void* entry)
{
    const uint32_t k = *static_cast<const uint32_t*>(key);
    const uint32_t e = static_cast<const EFPrimitiveHashEntry*>(entry)->muiHash;
    // Compares instead of subtracting: for key 0 and entry 0xFFFFFFFF the unsigned difference
    // would wrap to 1 and call the key larger, while this gives -1.
    return k > e ? 1 : (k < e ? -1 : 0);
}

// Has no member initialisers because the members already hold the stored words; initialising one
// would wipe what the body relocates.
EFPrimitiveModel::EFPrimitiveModel(const lip::RelocationContext& ctx)
{
    ctx.RelocateField(mppContainers);
    ctx.RelocateField(mpHashTable);
    if ((muiCount != 0 && mppContainers == nullptr) ||
        !ctx.IsInsideDataFor(mppContainers, muiCount))
    {
        DTPrintf("primitive model: %u primitives reach outside the load unit: refused\n", muiCount);
        // With the count at 0 the hash check, the loop below and the destructor find no entries to
        // touch.
        muiCount = 0;
        mppContainers = nullptr;
    }
    // The hash table is measured with the primitive count, one entry for each load-unit primitive.
    // Losing it costs only lookups by hash; the primitives are still built.
    if (!ctx.IsInsideDataFor(mpHashTable, muiCount))
    {
        DTPrintf("primitive model: hash table reaches outside the load unit: refused\n");
        mpHashTable = nullptr;
    }
    const lip::LipObjectFactory& factory = lip::LipObjectFactory::GetInstance();
    for (uint32_t i = 0; i < muiCount; ++i)
    {
        ctx.RelocateField(mppContainers[i]);
        EFStaticPrimitiveContainer* container = mppContainers[i];
        if (container == nullptr)
            continue;
        if (!ctx.IsInsideDataFor(container))
        {
            DTPrintf("primitive model: container %u reaches outside the load unit: refused\n", i);
            // Clears the slot so that lookups and the destructor pass over it, while the entries
            // after it keep their indexes.
            mppContainers[i] = nullptr;
            continue;
        }
        // Constructs over the stored bytes; the primitive pointer is taken from the container only
        // after this has run.
        new (container) EFStaticPrimitiveContainer(ctx);
        uint8_t* record = reinterpret_cast<uint8_t*>(container->mpPrimitive);
        if (record == nullptr)
            continue;
        const char* why = CheckPrimitiveRecord(record, ctx);
        // The factory runs a constructor over the record, so it is reached only when the record
        // has passed its checks.
        if (why == nullptr && !factory.CreateAbstractLipObject(record, ctx))
            why = "no class for its kind";
        if (why != nullptr)
        {
            DTPrintf("primitive model: primitive %u refused: %s\n", i, why);
            // A record that was not built must not be reachable, since the container's destructor
            // and the lookups would treat it as a live object.
            container->mpPrimitive = nullptr;
        }
    }
    // Overwrites whatever the file held in this word without reading it.
    mpRuntime = new DTVector<EFDynamicPrimitiveContainer>();
}

// Allocates the list even for an empty model, because the other methods use mpRuntime without
// testing it.
EFPrimitiveModel::EFPrimitiveModel()
    : muiCount(0), mppContainers(nullptr), mpRuntime(new DTVector<EFDynamicPrimitiveContainer>()), mpHashTable(nullptr)
{
}

EFPrimitiveModel::~EFPrimitiveModel()
{
    if (mpRuntime != nullptr)
    {
        // Deletes the primitives before the list that leads to them; an empty entry yields null,
        // which delete ignores.
        for (EFDynamicPrimitiveContainer& container : *mpRuntime)
            delete container.GetPrimitive();
        delete mpRuntime;
        mpRuntime = nullptr;
    }
    for (uint32_t i = 0; i < muiCount; ++i)
    {
        // Load-unit bytes are never released: only the destructors' own work runs.
        if (mppContainers[i] != nullptr)
            mppContainers[i]->~EFStaticPrimitiveContainer();
    }
}

// objColl picks the class family and the shape code the class within it. Whatever is made is
// appended to the run-time list and belongs to the model, so the caller must not delete it.
EFPrimitive* EFPrimitiveModel::CreatePrimitive(unsigned long tag, unsigned long shape, DTTransfo* transfo, bool objColl)
{
    EFPrimitive* prim = nullptr;
    if (objColl)
    {
        EFObjCollisionPrim* obj = nullptr;
        switch (shape)
        {
        case EFPRIM_CONVEX_HULL:
            obj = new Tesmora::ObjCollisionConvexHull(transfo);
            break;
        case EFPRIM_POLYGON:
            obj = new Tesmora::ObjCollisionPolygon(transfo);
            break;
        case EFPRIM_SPHERE:
            obj = new EFObjCollisionSphere(transfo);
            break;
        case EFPRIM_SWEPT_SPHERE:
            obj = new EFObjCollisionSweptSphere(transfo);
            break;
        case EFPRIM_BBOX:
            obj = new EFObjCollisionBBox(transfo);
            break;
        default:
            break;
        }
        // The object-collision constructors take no tag, so it is set afterwards.
        if (obj != nullptr)
            obj->SetTag(tag);
        prim = obj;
    }
    else
    {
        switch (shape)
        {
        // The plain family uses one polygon class for both the hull and the polygon code, unlike
        // the object-collision family above.
        case EFPRIM_CONVEX_HULL:
        case EFPRIM_POLYGON:
            prim = new EFPrimitivePolygon(tag, transfo);
            break;
        case EFPRIM_SPHERE:
            prim = new EFPrimitiveSphere(tag, transfo);
            break;
        case EFPRIM_SWEPT_SPHERE:
            prim = new EFPrimitiveSweptSphere(tag, transfo);
            break;
        case EFPRIM_BBOX:
            prim = new EFPrimitiveBBox(tag, transfo);
            break;
        default:
            break;
        }
    }
    // Both switches end here for a code they don't know; nothing is appended, so the indexes don't
    // change.
    if (prim == nullptr)
    {
        DTPrintf("primitive model: no %s primitive of shape %lu: refused\n", objColl ? "object-collision" : "plain",
                 shape);
        return nullptr;
    }
    mpRuntime->PushBack(EFDynamicPrimitiveContainer(prim));
    return prim;
}

void EFPrimitiveModel::AddEmptyPrimitive()
{
    mpRuntime->PushBack(EFDynamicPrimitiveContainer(nullptr));
}

// Searches the run-time list by address, which is why a load-unit primitive is never deleted here.
// Indexes behind the removed one change: with three load-unit primitives, removing index 3 makes
// index 4 the new 3.
void EFPrimitiveModel::RemovePrimitive(EFPrimitive* prim)
{
    if (prim == nullptr)
        return;
    for (uint32_t i = 0; i < mpRuntime->GetSize(); ++i)
    {
        if ((*mpRuntime)[i].GetPrimitive() == prim)
        {
            delete prim;
            mpRuntime->RemoveAt(i);
            return;
        }
    }
}

EFPrimitive* EFPrimitiveModel::GetPrimitiveFromIndex(unsigned long index) const
{
    if (index < muiCount)
        return mppContainers[index] != nullptr ? mppContainers[index]->GetPrimitive() : nullptr;
    // Cannot wrap, as the index is at least the count here. With three load-unit primitives, index
    // 4 becomes run-time position 1.
    index -= muiCount;
    return index < mpRuntime->GetSize() ? (*mpRuntime)[static_cast<uint32_t>(index)].GetPrimitive() : nullptr;
}

// Counts refused and empty entries too, so a loop up to this number has to expect null primitives.
unsigned long EFPrimitiveModel::GetNbPrimitives() const
{
    return muiCount + mpRuntime->GetSize();
}

unsigned long EFPrimitiveModel::GetPrimitiveIndexFromHash(unsigned long hash) const
{
    if (mpHashTable == nullptr)
        return 0xFFFFFFFFul;
    // Stored hashes have 32 bits, so any higher bits of the argument are dropped.
    const uint32_t key = static_cast<uint32_t>(hash);
    const EFPrimitiveHashEntry* begin = mpHashTable;
    const EFPrimitiveHashEntry* end = mpHashTable + muiCount;
    // Finds the first entry not below the key, which needs the table sorted ascending. With hashes
    // 0x100, 0x200 and 0x300, key 0x250 stops at 0x300 and the equality test below turns that into
    // "absent".
    const EFPrimitiveHashEntry* it = std::lower_bound(
        begin, end, key, [](const EFPrimitiveHashEntry& e, uint32_t k) { return PrimitiveHashCompareKeys(&k, &e) > 0; });
    return it != end && PrimitiveHashCompareKeys(&key, it) == 0 ? it->muiIndex : 0xFFFFFFFFul;
}

void EFPrimitiveModel::GetPrimitivesWithTag(unsigned long tag, std::vector<EFPrimitive*>& out) const
{
    const unsigned long count = GetNbPrimitives();
    for (unsigned long i = 0; i < count; ++i)
    {
        EFPrimitive* prim = GetPrimitiveFromIndex(i);
        // Null stands for a refused or empty entry and is passed over.
        if (prim != nullptr && prim->GetTag() == tag)
            out.push_back(prim);
    }
}

}  // namespace database
