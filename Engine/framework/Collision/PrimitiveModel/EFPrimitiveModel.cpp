#include "Engine/framework/Collision/PrimitiveModel/EFPrimitiveModel.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Engine/framework/Collision/ObjCollision/EFObjCollisionKinds.h"
#include "Engine/framework/Collision/Tesmora/ObjCollisionPolygon.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"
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
    uint32_t muiSize;
    uint32_t muiShapeOffset;
};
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

const char* CheckPrimitiveRecord(const uint8_t* record, const lip::RelocationContext& ctx)
{
    if (!ctx.IsInsideData(record, 4))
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

int PrimitiveHashCompareKeys(const void* key, const void* entry)
{
    const uint32_t k = *static_cast<const uint32_t*>(key);
    const uint32_t e = static_cast<const EFPrimitiveHashEntry*>(entry)->muiHash;
    return k > e ? 1 : (k < e ? -1 : 0);
}

EFPrimitiveModel::EFPrimitiveModel(const lip::RelocationContext& ctx)
{
    ctx.RelocateField(mppContainers);
    ctx.RelocateField(mpHashTable);
    if ((muiCount != 0 && mppContainers == nullptr) ||
        !ctx.IsInsideData(mppContainers, size_t(muiCount) * sizeof(*mppContainers)))
    {
        DTPrintf("primitive model: %u primitives reach outside the load unit: refused\n", muiCount);
        muiCount = 0;
        mppContainers = nullptr;
    }
    if (!ctx.IsInsideData(mpHashTable, size_t(muiCount) * sizeof(EFPrimitiveHashEntry)))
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
        if (!ctx.IsInsideData(container, sizeof(EFStaticPrimitiveContainer)))
        {
            DTPrintf("primitive model: container %u reaches outside the load unit: refused\n", i);
            mppContainers[i] = nullptr;
            continue;
        }
        new (container) EFStaticPrimitiveContainer(ctx);
        uint8_t* record = reinterpret_cast<uint8_t*>(container->mpPrimitive);
        if (record == nullptr)
            continue;
        const char* why = CheckPrimitiveRecord(record, ctx);
        if (why == nullptr && !factory.CreateAbstractLipObject(record, ctx))
            why = "no class for its kind";
        if (why != nullptr)
        {
            DTPrintf("primitive model: primitive %u refused: %s\n", i, why);
            container->mpPrimitive = nullptr;
        }
    }
    mpRuntime = new DTVector<EFDynamicPrimitiveContainer>();
}

EFPrimitiveModel::EFPrimitiveModel()
    : muiCount(0), mppContainers(nullptr), mpRuntime(new DTVector<EFDynamicPrimitiveContainer>()), mpHashTable(nullptr)
{
}

EFPrimitiveModel::~EFPrimitiveModel()
{
    if (mpRuntime != nullptr)
    {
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
        if (obj != nullptr)
            obj->SetTag(tag);
        prim = obj;
    }
    else
    {
        switch (shape)
        {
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
    if (prim == nullptr)
    {
        DTPrintf("primitive model: no %s primitive of shape %lu: refused\n", objColl ? "object-collision" : "plain",
                 shape);
        return nullptr;
    }
    mpRuntime->PushBack(EFDynamicPrimitiveContainer(prim));
    return prim;
}

void EFPrimitiveModel::RemovePrimitive(EFPrimitive* prim)
{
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
    index -= muiCount;
    return index < mpRuntime->GetSize() ? (*mpRuntime)[static_cast<uint32_t>(index)].GetPrimitive() : nullptr;
}

unsigned long EFPrimitiveModel::GetNbPrimitives() const
{
    return muiCount + mpRuntime->GetSize();
}

unsigned long EFPrimitiveModel::GetPrimitiveIndexFromHash(unsigned long hash) const
{
    if (mpHashTable == nullptr)
        return 0xFFFFFFFFul;
    const uint32_t key = static_cast<uint32_t>(hash);
    const EFPrimitiveHashEntry* begin = mpHashTable;
    const EFPrimitiveHashEntry* end = mpHashTable + muiCount;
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
        if (prim != nullptr && prim->GetTag() == tag)
            out.push_back(prim);
    }
}

}  // namespace database
