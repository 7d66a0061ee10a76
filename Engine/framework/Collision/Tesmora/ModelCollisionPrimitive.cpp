/*
 * Groups a game object's collision primitives into one physics primitive, describes each of them
 * to the backend as a shape, and passes physics notifications back to the owner. AddShape fills
 * the list, from which the descriptions, the motion type and the actor links are then read.
 * Notifications leave through a single link shared by the whole program and looked up at each
 * call, so installing or removing it also affects primitives that already exist.
 */
#include "Engine/framework/Collision/Tesmora/ModelCollisionPrimitive.h"

#include "Engine/framework/Collision/ObjCollision/EFObjCollisionKinds.h"
#include "Engine/framework/Collision/Tesmora/EFObjCollisionPrimTools.h"
#include "Engine/framework/Collision/Tesmora/GameObjectLink.h"
#include "Engine/framework/Collision/Tesmora/ObjCollisionPolygon.h"

namespace Tesmora
{

namespace
{
const GameObjectLink* gpGameObjectLink = nullptr;
}  // namespace

void SetGameObjectLink(const GameObjectLink* link)
{
    gpGameObjectLink = link;
}

const GameObjectLink* GetGameObjectLink()
{
    return gpGameObjectLink;
}

void DescribeShape(const database::EFObjCollisionPrim& prim, ShapeDesc& out)
{
    // The caller may reuse one description, so earlier values are cleared first. A code without a
    // case below thus keeps the default kind.
    out = ShapeDesc();
    out.muiShapeCode = static_cast<uint32_t>(prim.GetShape());
    out.mTranslation = prim.GetTrans();
    if (const DTMatrix* local = prim.GetShapeModel()->GetLocalMatrix())
        out.mLocalMatrix = *local;
    switch (out.muiShapeCode)
    {
        case EFPRIM_SPHERE:
            out.meKind = ShapeDesc::KIND_SPHERE;
            out.mfRadius = prim.GetMaxRadius();
            break;
        case EFPRIM_BBOX:
            out.meKind = ShapeDesc::KIND_BOX;
            out.mHalfExtents = static_cast<const EFShapeBBox*>(prim.GetShapeModel())->GetHalfExtents();
            break;
        case EFPRIM_SWEPT_SPHERE:
        {
            const EFShapeSweptSphere* capsule = static_cast<const EFShapeSweptSphere*>(prim.GetShapeModel());
            out.meKind = ShapeDesc::KIND_CAPSULE;
            out.mfRadius = capsule->GetRadius();
            out.mHalfSegment = capsule->GetVector();
            break;
        }
        case EFPRIM_CONVEX_HULL:
            // The shape code alone is not enough here: a primitive with this code but another
            // class fails the cast and keeps the default kind.
            if (const ObjCollisionConvexHull* hull = dynamic_cast<const ObjCollisionConvexHull*>(&prim))
            {
                out.meKind = ShapeDesc::KIND_CONVEX_HULL;
                // The cast is unchecked, so the resource given to Init must be the Bullet variant.
                const ConvexPolygonalCollPrimResource_Bullet* resource =
                    static_cast<const ConvexPolygonalCollPrimResource_Bullet*>(hull->GetResource());
                // Before Init there is no resource; the kind is then set, but points, count and
                // margin keep their defaults.
                if (resource != nullptr)
                {
                    out.mpPoints = resource->GetVertices();
                    out.muiPointCount = resource->GetVertexCount();
                    out.mfHullMargin = resource->GetPolyRadius();
                }
            }
            break;
        case EFPRIM_POLYGON:
            if (const ObjCollisionPolygon* polygon = dynamic_cast<const ObjCollisionPolygon*>(&prim))
            {
                out.meKind = ShapeDesc::KIND_TRIANGLE_MESH;
                const PolygonalCollPrimResource_Bullet* resource =
                    static_cast<const PolygonalCollPrimResource_Bullet*>(polygon->GetResource());
                // The description borrows the mesh, as it does the hull's points, so the resource
                // must outlive its use.
                out.mpMesh = resource != nullptr ? &resource->moMesh : nullptr;
            }
            break;
        default:
            break;
    }
}

void ModelCollisionPrimitive::AddShape(database::EFObjCollisionPrim& prim)
{
    // This test must come before the append; afterwards the list is never empty and the joint
    // would not be set.
    if (moShapes.IsEmpty())
        SetJoint(prim.GetJointIndex(), prim.GetTransfo());
    moShapes.PushBack(&prim);
}

void ModelCollisionPrimitive::DescribeShape(unsigned long i, ShapeDesc& out) const
{
    // The qualified name is needed because this method hides the free function of the same name.
    Tesmora::DescribeShape(*moShapes[static_cast<uint32_t>(i)], out);
}

TesmoraMotionType_e ModelCollisionPrimitive::GetMotionType() const
{
    return moShapes.IsEmpty() ? TESMORA_MOTION_NONE : ExtractMotionType(*moShapes[0]);
}

void ModelCollisionPrimitive::LinkActor(CollisionPrimitiveActor* actor)
{
    for (database::EFObjCollisionPrim* prim : moShapes)
        prim->SetActorLink(actor);
}

void ModelCollisionPrimitive::UnlinkActor(const CollisionPrimitiveActor* actor)
{
    for (database::EFObjCollisionPrim* prim : moShapes)
    {
        // A primitive may have been linked to another actor since; that newer link is kept.
        if (prim->GetActorLink() == actor)
            prim->SetActorLink(nullptr);
    }
}

NotificationTarget* ModelCollisionPrimitive::GetNotificationTarget()
{
    // NotificationTarget is a private base, so outside code can get this conversion only through
    // this method.
    return mpOwner != nullptr ? this : nullptr;
}

void ModelCollisionPrimitive::Notify(uint32_t type, void* data)
{
    if (gpGameObjectLink != nullptr && mpOwner != nullptr)
        gpGameObjectLink->Notify(*mpOwner, type, data);
}

}  // namespace Tesmora
