/*
 * Makes stored collision resources usable where they lie by turning their offsets into pointers,
 * the base part first and then each class's own fields. The hull also checks that its points fit
 * in the load unit.
 */
#include "Engine/framework/Collision/Tesmora/CollPrimResources.h"

#include "Engine/Libraries/Tesmora/CollisionEnvironment.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace Tesmora
{

PolygonalCollPrimResource::PolygonalCollPrimResource(const lip::RelocationContext& ctx)
    : PrimitiveResourceBase(ctx)
{
    ctx.RelocateField(mpUnread);
    ctx.RelocateField(mpEdgeGrabMasks);
}

PolygonalCollPrimResource_Bullet::PolygonalCollPrimResource_Bullet(const lip::RelocationContext& ctx)
    : PolygonalCollPrimResource(ctx), moMesh(ctx)
{
    ctx.RelocateField(mpUnread2);
}

int8_t PolygonalCollPrimResource_Bullet::GetEdgeGrabMask(unsigned long, unsigned long edge) const
{
    return ReadEdgeGrabMask(mpEdgeGrabMasks, edge);
}

ConvexPolygonalCollPrimResource_Bullet::ConvexPolygonalCollPrimResource_Bullet(
    const lip::RelocationContext& ctx)
    : ConvexPolygonalCollPrimResource(ctx)
{
    ctx.RelocateField(mpVertices);
    // A point takes 16 bytes. The product is 64-bit because 0x10000000 points would wrap to 0 in
    // 32 bits and pass the range check.
    const uint64_t bytes = uint64_t(muiVertexCount) * 16;
    if (bytes > 0xFFFFFFFFu || !ctx.IsInsideData(mpVertices, static_cast<size_t>(bytes)))
    {
        DTPrintf("convex hull resource: its %u points reach outside the load unit: refused\n",
                 muiVertexCount);
        // Count and pointer are cleared together, so a loop over the points runs zero times.
        muiVertexCount = 0;
        mpVertices = nullptr;
    }
}

}  // namespace Tesmora
