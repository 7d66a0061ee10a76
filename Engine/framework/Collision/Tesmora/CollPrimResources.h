// The collision resources that models carry for their physics primitives: a triangle mesh (run-time type
// 6) and a convex point cloud (run-time type 2), in their Bullet forms, used where they lie.
#pragma once

#include <cstdint>

#include "Engine/Libraries/Tesmora/Bullet/ConcavePolygonal_Bullet.h"
#include "Engine/framework/Collision/CollisionTypes.h"
#include "Engine/framework/Collision/Resources/PrimitiveResourceBase.h"

namespace Tesmora
{

class PolygonalCollPrimResource : public database::PrimitiveResourceBase
{
public:
    // In place: the offsets at 96 and 100 become addresses.
    explicit PolygonalCollPrimResource(const lip::RelocationContext& ctx);

    uint8_t maUnread0[52];
    void* mpUnread;            // relocated; not read by the physics layer
    uint8_t* mpEdgeGrabMasks;  // 4 bits per edge, as in the collision environment
    uint8_t maUnread1[8];
};
static_assert(sizeof(PolygonalCollPrimResource) == 112, "the polygon resource's own part is 112 bytes");
LIP_STATIC_ASSERT_OFFSET(PolygonalCollPrimResource, mpUnread, 96)
LIP_STATIC_ASSERT_OFFSET(PolygonalCollPrimResource, mpEdgeGrabMasks, 100)

class PolygonalCollPrimResource_Bullet : public PolygonalCollPrimResource
{
public:
    // In place: the base, the mesh record at 112, the offset at 144.
    explicit PolygonalCollPrimResource_Bullet(const lip::RelocationContext& ctx);
    virtual int8_t GetEdgeGrabMask(unsigned long unused, unsigned long edge) const;

    ConcavePolygonalShapeData_Bullet moMesh;
    uint8_t maUnread2[4];
    void* mpUnread2;  // relocated; not read by the physics layer
};
static_assert(sizeof(PolygonalCollPrimResource_Bullet) == kEFPolygonResourceSize, "a polygon resource is 148 bytes");
LIP_STATIC_ASSERT_OFFSET(PolygonalCollPrimResource_Bullet, moMesh, 112)
LIP_STATIC_ASSERT_OFFSET(PolygonalCollPrimResource_Bullet, mpUnread2, 144)

class ConvexPolygonalCollPrimResource : public database::PrimitiveResourceBase
{
public:
    explicit ConvexPolygonalCollPrimResource(const lip::RelocationContext& ctx) : PrimitiveResourceBase(ctx)
    {
    }
    // The hull's collision margin.
    float GetPolyRadius() const { return mfPolyRadius; }

    uint8_t maUnread0[48];
    float mfPolyRadius;
};
static_assert(sizeof(ConvexPolygonalCollPrimResource) == 96, "the hull resource's own part is 96 bytes");
LIP_STATIC_ASSERT_OFFSET(ConvexPolygonalCollPrimResource, mfPolyRadius, 92)

class ConvexPolygonalCollPrimResource_Bullet : public ConvexPolygonalCollPrimResource
{
public:
    // In place: the base, then the offset at 100 (vertices reaching outside the load unit are refused
    // with a message: none are kept).
    explicit ConvexPolygonalCollPrimResource_Bullet(const lip::RelocationContext& ctx);

    uint32_t GetVertexCount() const { return muiVertexCount; }
    // Four floats per point (x, y, z, unread), the layout of a Bullet point: used where they lie.
    const float* GetVertices() const { return mpVertices; }

    uint32_t muiVertexCount;
    float* mpVertices;
};
static_assert(sizeof(ConvexPolygonalCollPrimResource_Bullet) == kEFConvexHullResourceSize, "a hull resource is 104 bytes");
LIP_STATIC_ASSERT_OFFSET(ConvexPolygonalCollPrimResource_Bullet, muiVertexCount, 96)
LIP_STATIC_ASSERT_OFFSET(ConvexPolygonalCollPrimResource_Bullet, mpVertices, 100)

}  // namespace Tesmora
