// The object-collision kinds: sphere, swept sphere (capsule), oriented box and polygon set. Each embeds
// its shape after the 204-byte record and implements the collision interface of EFObjCollisionPrim.
// Normals point from the other primitive (or polygon) toward this one; motions are this primitive's
// relative to the other.
#pragma once

#include "Engine/framework/Collision/ObjCollision/EFObjCollisionPrim.h"
#include "Libraries/Base/Math/EGPlane.h"

namespace database
{

class EFObjCollisionSphere : public EFObjCollisionPrimT<EFShapeSphere>
{
public:
    explicit EFObjCollisionSphere(const lip::RelocationContext& ctx) : EFObjCollisionPrimT(ctx) {}
    // Radius 0; the creator sets tag, joint and radius (SetMaxRadius).
    explicit EFObjCollisionSphere(DTTransfo* transfo) : EFObjCollisionPrimT(transfo) {}

    unsigned long CheckEnvCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                    CollisionPolygon* polygon) override;
    // By the other's shape: sphere, swept sphere or box; 0 for any other kind.
    unsigned long CheckObjPrimCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                        EFObjCollisionPrim* other) override;
    unsigned long RayIntersect(const RayIntersectIn_& ray, EFRayIntersectOut& out, float& t) override;
    // Horizontal direction along `direction` (random when it is nearly vertical).
    void GetEscapeNoPF(const DTVector3d& position, DTVector3d& escape, DTVector3d& direction) const override;

    unsigned long CheckSphereCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                       EFObjCollisionSphere* other);
    unsigned long CheckSweptSphereCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                            EFObjCollisionSweptSphere* other);
    unsigned long CheckBBoxCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out, EFObjCollisionBBox* other);
    unsigned long CheckPolygonCollision(const EFCheckCollisionIn&, EFCheckCollisionOut&, EFObjCollisionPolygon*)
    {
        return EFCOLL_NONE;
    }
    // useAttributes non-zero: the polygon's attribute bits (one-sided, front-only) apply.
    unsigned long CheckSinglePolygonCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                              CollisionPolygon* polygon, DTVector3d& centre,
                                              unsigned long useAttributes);

    float GetRadius() const { return mShape.GetMaxRadius(); }
};
static_assert(sizeof(EFObjCollisionSphere) == 256, "object-collision sphere record is 256 bytes");

class EFObjCollisionSweptSphere : public EFObjCollisionPrimT<EFShapeSweptSphere>
{
public:
    explicit EFObjCollisionSweptSphere(const lip::RelocationContext& ctx) : EFObjCollisionPrimT(ctx) {}
    // Radius 0, half vector (0, 0.1, 0).
    explicit EFObjCollisionSweptSphere(DTTransfo* transfo) : EFObjCollisionPrimT(transfo) {}

    void SetVector(const DTVector3d& halfVector) { mShape.SetVector(halfVector); }
    void SetRadius(float radius) { mShape.SetRadius(radius); }

    unsigned long CheckEnvCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                    CollisionPolygon* polygon) override;
    unsigned long CheckObjPrimCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                        EFObjCollisionPrim* other) override;
    unsigned long RayIntersect(const RayIntersectIn_& ray, EFRayIntersectOut& out, float& t) override;
    // Horizontal direction perpendicular to the axis toward the position's side (random beyond an end).
    void GetEscapeNoPF(const DTVector3d& position, DTVector3d& escape, DTVector3d& direction) const override;

    unsigned long CheckSweptSphereCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                            EFObjCollisionSweptSphere* other);
    // Exact: 2 with the depth of an overlap (the distance apart short of the radius, or the radius plus how
    // far the segment must move to leave the box), 1 at the first contact, 0 when there is none by the
    // maximum time.
    unsigned long CheckBBoxCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out, EFObjCollisionBBox* other);
    unsigned long CheckPolygonCollision(const EFCheckCollisionIn&, EFCheckCollisionOut&, EFObjCollisionPolygon*)
    {
        return EFCOLL_NONE;
    }
    // useAttributes equal to 1: the polygon's attribute bits apply.
    unsigned long CheckSinglePolygonCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                              CollisionPolygon* polygon, DTVector3d& centre, DTVector3d& halfVector,
                                              unsigned long useAttributes);
};
static_assert(sizeof(EFObjCollisionSweptSphere) == 284, "object-collision capsule record is 284 bytes");

// Working record of the box-against-box test.
struct EFCheckBBBBCollision
{
    DTVector3d mMotion;
    DTVector3d mNormal;
    float mfLeaveTime;  // starts at the maximum time
    float mfEnterTime;  // starts at -100000
    float mfDepth;      // starts at 100000
    uint32_t muiFlags;  // bit 1: no separating axis so far (overlap now); bit 0: an entering time was found
};

class EFObjCollisionBBox : public EFObjCollisionPrimT<EFShapeBBox>
{
public:
    explicit EFObjCollisionBBox(const lip::RelocationContext& ctx) : EFObjCollisionPrimT(ctx) {}
    // Half extents (0, 0, 0), maximum radius 0.
    explicit EFObjCollisionBBox(DTTransfo* transfo) : EFObjCollisionPrimT(transfo) {}

    // Moves the cached position and the box's matrices.
    void Translate(const DTVector3d& delta) override { mShape.Translate(delta); }

    // The tests use the box matrices as its last point test built them (EFShapeBBox::BuildMatrices).
    unsigned long CheckEnvCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                    CollisionPolygon* polygon) override;
    unsigned long CheckObjPrimCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                        EFObjCollisionPrim* other) override;
    unsigned long RayIntersect(const RayIntersectIn_& ray, EFRayIntersectOut& out, float& t) override;
    // Horizontal direction out of the box, through the nearest vertical face (diagonal beyond a corner).
    void GetEscapeNoPF(const DTVector3d& position, DTVector3d& escape, DTVector3d& direction) const override;

    unsigned long CheckBBoxCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out, EFObjCollisionBBox* other);
    // Separating axes of the other box only: 0, 1, 2, 16 (no contact) or 32 (moving apart).
    unsigned long CheckBBPtBBCollision(EFCheckBBBBCollision& rec, EFObjCollisionBBox* other);
    unsigned long CheckPolygonCollision(const EFCheckCollisionIn&, EFCheckCollisionOut&, EFObjCollisionPolygon*)
    {
        return EFCOLL_NONE;
    }
    // attributes non-zero: the polygon's own plane, vertices and attribute bits; else plane and vertices
    // as given. Polygons of more than 17 vertices are refused (0).
    unsigned long CheckSinglePolygonCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                              CollisionPolygon* polygon, const EGPlane* plane,
                                              const DTVector3d* vertices, unsigned long attributes);

    // Sum over the box's axes of half extent x |axis . L|.
    float ProjectionRadius(const DTVector3d& L) const;
};
static_assert(sizeof(EFObjCollisionBBox) == 280, "object-collision box record is 280 bytes");

// Vertices the box-against-polygon test turns into box space at most.
constexpr unsigned kEFBoxPolygonMaxVertices = 17;

class EFObjCollisionPolygon : public EFObjCollisionPrimT<EFShapePolygon>
{
public:
    // No polygons until the shape's Init.
    explicit EFObjCollisionPolygon(DTTransfo* transfo) : EFObjCollisionPrimT(transfo) {}

    void Translate(const DTVector3d& delta) override { mShape.Translate(delta); }

    unsigned long CheckEnvCollision(const EFCheckCollisionIn&, EFCheckCollisionOut&, CollisionPolygon*) override
    {
        return EFCOLL_NONE;
    }
    // Asks the other kind's CheckPolygonCollision, which answers 0: a polygon set reports no contact.
    unsigned long CheckObjPrimCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                        EFObjCollisionPrim* other) override;
    unsigned long RayIntersect(const RayIntersectIn_& ray, EFRayIntersectOut& out, float& t) override;
    void GetEscapeNoPF(const DTVector3d&, DTVector3d&, DTVector3d&) const override {}
};

}  // namespace database
