/*
 * Turns a stored primitive record into a usable one while guarding against values that do not fit
 * in the image. The constructor relocates the two pointers, Check compares the values block with
 * the size ValuesSize asks for, and only then are a plain polygon set's list and entries
 * relocated.
 */
#include "Engine/framework/Collision/Resources/PrimitiveResourceBase.h"

#include "Engine/framework/Collision/CollisionTypes.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace database
{

// An object-collision record adds the 44 attribute bytes in front, so a capsule takes 16 bytes
// plain and 60 with them. A plain hull gives 0, meaning nothing to check, which is why an unknown
// shape needs -1.
long PrimitiveResourceBase::ValuesSize(uint32_t shape, uint32_t objectCollision)
{
    const long head = objectCollision != 0 ? static_cast<long>(sizeof(PrimitiveObjectValues)) : 0;
    switch (shape)
    {
    case EFPRIM_SPHERE:
        return head + static_cast<long>(sizeof(PrimitiveSphereValues));
    case EFPRIM_SWEPT_SPHERE:
        return head + static_cast<long>(sizeof(PrimitiveCapsuleValues));
    case EFPRIM_BBOX:
        return head + static_cast<long>(sizeof(PrimitiveBoxValues));
    case EFPRIM_POLYGON:
        // An object-collision polygon set is built from its whole record by the physics layer.
        return objectCollision != 0 ? head : static_cast<long>(sizeof(PrimitivePolygonValues));
    case EFPRIM_CONVEX_HULL:
        return head;
    default:
        return -1;
    }
}

const char* PrimitiveResourceBase::Check(const lip::RelocationContext& ctx) const
{
    const long size = ValuesSize(muiShapeCode, muiObjectCollision);
    if (size < 0)
        return "unknown shape code";
    if (size == 0)
        return nullptr;
    if (mpValues == nullptr || !ctx.IsArrayInsideData(mpValues, 1, static_cast<uint64_t>(size), 4))
        return "its values lie outside the data";
    if (muiShapeCode == EFPRIM_POLYGON && muiObjectCollision == 0)
    {
        const PrimitivePolygonValues& polygons = *static_cast<const PrimitivePolygonValues*>(mpValues);
        // The list field is still an offset at this point, so it is resolved into a local and the
        // record stays unchanged until the checks pass.
        const void* list = ctx.RelocateOffset(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(polygons.mppPolygons)));
        if (polygons.muiCount != 0 && (list == nullptr || !ctx.IsArrayInsideData(list, polygons.muiCount, 4, 4)))
            return "its polygon list lies outside the data";
    }
    return nullptr;
}

// Members are left out of the initialiser list on purpose: the record keeps the image's bytes.
PrimitiveResourceBase::PrimitiveResourceBase(const lip::RelocationContext& ctx)
{
    ctx.RelocateField(mpLogicAttribs);
    ctx.RelocateField(mpValues);
    if (const char* why = Check(ctx))
    {
        DTPrintf("PrimitiveResource: primitive of shape %u (tag 0x%08x) is refused: %s\n", muiShapeCode, muiTag, why);
        muiShapeCode = 0;
        mpValues = nullptr;
        return;
    }
    // An object-collision polygon set is kept out because its block starts with attribute words,
    // which must not be read as a count and a list.
    if (muiShapeCode == EFPRIM_POLYGON && muiObjectCollision == 0 && mpValues != nullptr)
    {
        PrimitivePolygonValues& polygons = *static_cast<PrimitivePolygonValues*>(mpValues);
        ctx.RelocateField(polygons.mppPolygons);
        for (uint32_t i = 0; polygons.mppPolygons != nullptr && i < polygons.muiCount; ++i)
            ctx.RelocateField(polygons.mppPolygons[i]);
    }
}

void PrimitiveResourceBase::GetLogicAttributes(void** data, unsigned long* size) const
{
    *data = mpLogicAttribs;
    if (size != nullptr)
        *size = muiLogicAttribSize;
}

}  // namespace database
