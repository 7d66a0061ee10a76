// The physics layer's two object-collision primitive kinds on model resources, twins that differ only in
// shape code and resource: the polygon (a triangle mesh, run-time types 50 and 41) and the convex hull
// (a point cloud, run-time types 58 and 57). They take no part in the older collision tests; the physics
// layer builds their Bullet shapes from the resource once the model instance has set it (Init).
#pragma once

#include "Engine/framework/Collision/ObjCollision/EFObjCollisionPrim.h"
#include "Engine/framework/Collision/Tesmora/CollPrimResources.h"

namespace Tesmora
{

// The shape of a twin: an EFShape and its resource (null until Init). It answers no point or segment
// test and has a minimum radius of 0.
template <class Resource, unsigned long kShapeCode>
class ResourceShapeT : public EFShape
{
public:
    explicit ResourceShapeT(const lip::RelocationContext& ctx) : EFShape(ctx), mpResource(nullptr) {}
    explicit ResourceShapeT(DTTransfo* transfo) : EFShape(transfo), mpResource(nullptr) {}

    bool CheckPointIntersection(const DTVector3d&) override { return false; }
    bool CheckLineIntersection(const DTVector3d&, const DTVector3d&) override { return false; }
    float GetMinRadius() override { return 0.0f; }
    unsigned long GetShape() const override { return kShapeCode; }

    Resource* GetResource() const { return mpResource; }
    void SetResource(Resource* resource) { mpResource = resource; }

    Resource* mpResource;
};

class ShapePolygon : public ResourceShapeT<PolygonalCollPrimResource, EFPRIM_POLYGON>
{
public:
    using ResourceShapeT::ResourceShapeT;
};
class ShapeConvexHull : public ResourceShapeT<ConvexPolygonalCollPrimResource, EFPRIM_CONVEX_HULL>
{
public:
    using ResourceShapeT::ResourceShapeT;
};
static_assert(sizeof(ShapePolygon) == kEFShapeHeadSize + 4, "the shape is EFShape and its resource");
static_assert(sizeof(ShapeConvexHull) == kEFShapeHeadSize + 4, "the shape is EFShape and its resource");
LIP_STATIC_ASSERT_OFFSET(ShapePolygon, mpResource, kEFShapeHeadSize)

// A twin primitive: the 204-byte record, then its shape.
template <class Shape, class Resource>
class ResourcePrimitiveT : public database::EFObjCollisionPrimT<Shape>
{
public:
    // In place: logic attributes relocated, actor link cleared, the shape built from the context.
    explicit ResourcePrimitiveT(const lip::RelocationContext& ctx) : database::EFObjCollisionPrimT<Shape>(ctx)
    {
    }
    // At run time: collision flag 1, every attribute word and the actor link 0, the shape on transfo.
    explicit ResourcePrimitiveT(DTTransfo* transfo) : database::EFObjCollisionPrimT<Shape>(transfo) {}

    bool CheckPointIntersection(const DTVector3d&) override { return false; }
    unsigned long CheckEnvCollision(const EFCheckCollisionIn&, EFCheckCollisionOut&,
                                    database::CollisionPolygon*) override
    {
        return EFCOLL_NONE;
    }
    unsigned long CheckObjPrimCollision(const EFCheckCollisionIn&, EFCheckCollisionOut&,
                                        database::EFObjCollisionPrim*) override
    {
        return EFCOLL_NONE;
    }
    unsigned long RayIntersect(const RayIntersectIn_&, EFRayIntersectOut&, float&) override { return 0; }
    void GetEscapeNoPF(const DTVector3d&, DTVector3d&, DTVector3d&) const override {}

    // The model instance hands the resource over when it applies its primitive table.
    void Init(Resource* resource) { this->mShape.SetResource(resource); }
    Resource* GetResource() const { return this->mShape.GetResource(); }
};

class ObjCollisionPolygon : public ResourcePrimitiveT<ShapePolygon, PolygonalCollPrimResource>
{
public:
    using ResourcePrimitiveT::ResourcePrimitiveT;
};
class ObjCollisionConvexHull : public ResourcePrimitiveT<ShapeConvexHull, ConvexPolygonalCollPrimResource>
{
public:
    using ResourcePrimitiveT::ResourcePrimitiveT;
};
static_assert(sizeof(ObjCollisionPolygon) == 260, "a physics polygon primitive is 260 bytes");
static_assert(sizeof(ObjCollisionConvexHull) == 260, "a physics convex-hull primitive is 260 bytes");
LIP_STATIC_ASSERT_OFFSET(ObjCollisionPolygon, mShape, kEFObjCollisionHeadSize)

}  // namespace Tesmora
