/*
 * Prepares a stored collision polygon for use and answers point queries on it. Relocate must
 * succeed first, because CheckPoint and FindNearestPoint index the vertex and edge-plane arrays by
 * the count without checking them. Both queries take a positive edge-plane distance as outside.
 */
#include "Engine/framework/Environment/CollisionPolygon.h"

#include <cstring>

#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace database
{

const uint8_t* GetEnvPolygonAttributes(const EnvPrimAttribs_* record, unsigned long size)
{
    if (record == nullptr)
    {
        return nullptr;
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record);
    uint32_t stored;
    std::memcpy(&stored, bytes + 0x20, sizeof(stored));
    return stored != 0 && stored == size ? bytes + 0x24 : nullptr;
}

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
        // Clearing the count with the pointers keeps the loops of the point queries from reading
        // either array after a refusal.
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
        // A distance of exactly 0 passes, so points on an edge count as inside.
        if (EnvPlaneDistance(mpEdgePlanes[i], p) > 0.0f)
        {
            return false;
        }
    }
    return true;
}

uint32_t CollisionPolygon::FindNearestPoint(const DTVector3d& p, DTVector3d& offset, float& best) const
{
    float outside = 0.0f;
    uint32_t edge = 0;
    for (uint32_t k = 0; k < muiVertexCount; ++k)
    {
        const EGPlane& plane = mpEdgePlanes[k];
        const float d = plane.mNormal.DotProduct(p) + plane.mfDistance;
        // Only a positive distance selects an edge, and on a tie the earlier edge stays.
        if (d > outside)
        {
            outside = d;
            edge = k;
        }
    }
    if (outside == 0.0f)
    {
        const float s = mPlane.mNormal.DotProduct(p) + mPlane.mfDistance;
        // An equal distance is accepted, so among equally near polygons the last one tested wins.
        if (s * s > best)
            return 0;
        best = s * s;
        offset = mPlane.mNormal * -s;
        return 1;
    }
    const DTVector3d& a = mpVertices[edge];
    const DTVector3d& b = mpVertices[(edge + 1) % muiVertexCount];
    const DTVector3d w = a - p;
    const DTVector3d u = b - a;
    // The nearest point of the edge's line is a - u * (t / uu), so t > 0 lies before a and t < -uu
    // beyond b. For a = (0,0,0), b = (4,0,0), p = (1,2,0): t = -4, uu = 16, and the offset is
    // (-1,-2,0) + (1,0,0) = (0,-2,0), on the edge.
    const float t = u.DotProduct(w);
    const float uu = u.DotProduct(u);
    DTVector3d found;
    uint32_t result = 2;
    if (t > 0.0f)
    {
        found = w;
        result = 3;
    }
    else if (t < -uu)
    {
        found = w + u;
        result = 3;
    }
    else
        found = w - u * (t / uu);
    const float length2 = found.DotProduct(found);
    if (length2 > best)
        return 0;
    best = length2;
    offset = found;
    return result;
}

}  // namespace database
