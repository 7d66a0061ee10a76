#include "Engine/framework/Environment/CollisionPolygon.h"

#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace database
{

bool CollisionPolygon::Relocate(const lip::RelocationContext& ctx)
{
    ctx.RelocateField(mpAttribs);
    ctx.RelocateField(mpVertices);
    ctx.RelocateField(mpEdgePlanes);
    const size_t n = muiVertexCount;
    if (mpAttribs == nullptr || !ctx.IsInsideDataFor(mpAttribs) ||
        (n != 0 && (mpVertices == nullptr || mpEdgePlanes == nullptr)) ||
        !ctx.IsInsideDataFor(mpVertices, n) || !ctx.IsInsideDataFor(mpEdgePlanes, n))
    {
        DTPrintf("collision polygon: %u vertices or their attributes lie outside the load unit: refused\n",
                 unsigned(n));
        mpAttribs = nullptr;
        mpVertices = nullptr;
        mpEdgePlanes = nullptr;
        muiVertexCount = 0;
        return false;
    }
    return true;
}

bool CollisionPolygon::CheckPoint(const DTVector3d& p) const
{
    for (unsigned i = 0; i < muiVertexCount; ++i)
    {
        if (EnvPlaneDistance(mpEdgePlanes[i], p) > 0.0f)
        {
            return false;
        }
    }
    return true;
}

}  // namespace database
