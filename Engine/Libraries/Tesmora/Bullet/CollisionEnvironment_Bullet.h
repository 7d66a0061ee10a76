// The Bullet form of a collision environment: the triangle mesh at 64 and one attribute index per
// triangle at 96 (100 bytes in all).
#pragma once

#include "Engine/Libraries/Tesmora/Bullet/ConcavePolygonal_Bullet.h"
#include "Engine/Libraries/Tesmora/CollisionEnvironment.h"

namespace Tesmora
{

class CollisionEnvironment_Bullet : public CollisionEnvironment
{
public:
    // In place: the base, the mesh record, then the offset at 96 (attribute indices reaching outside the
    // load unit are refused with a message).
    explicit CollisionEnvironment_Bullet(const lip::RelocationContext& ctx);

    int8_t GetEdgeGrabMask(unsigned long edge) const { return ReadEdgeGrabMask(mpEdgeGrabMasks, edge); }
    // Triangle t's attribute record: entry t of the attribute indices (the triangle index itself for an
    // index size other than 1, 2 or 4); null past the triangles or the records.
    const EnvPrimAttribs_* GetTriangleAttributes(unsigned long triangle) const;

    ConcavePolygonalShapeData_Bullet moMesh;
    uint32_t muiAttributeIndexSize;  // 1, 2 or 4 bytes
    void* mpAttributeIndices;
};
static_assert(sizeof(CollisionEnvironment_Bullet) == 100, "a collision environment is 100 bytes");
LIP_STATIC_ASSERT_OFFSET(CollisionEnvironment_Bullet, moMesh, 64)
LIP_STATIC_ASSERT_OFFSET(CollisionEnvironment_Bullet, muiAttributeIndexSize, 92)
LIP_STATIC_ASSERT_OFFSET(CollisionEnvironment_Bullet, mpAttributeIndices, 96)

}  // namespace Tesmora
