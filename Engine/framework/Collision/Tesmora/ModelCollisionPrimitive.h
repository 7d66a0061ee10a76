// A collision primitive made of a game object's object-collision primitives on one joint, with the
// instance owning them; the physics layer reads the volumes through it.
#pragma once

#include <boost/shared_ptr.hpp>

#include "Engine/Libraries/Tesmora/CollisionPrimitive.h"
#include "Libraries/Base/Collections/DTVector.h"

namespace database
{
class EFObjCollisionPrim;
class PhysicsInstance;
}  // namespace database

namespace Tesmora
{

// The primitive as the backend builds a shape from it. A kind no physics shape stands for (the older
// environment-polygon set, an unknown code) gets KIND_NONE.
void DescribeShape(const database::EFObjCollisionPrim& prim, ShapeDesc& out);

class ModelCollisionPrimitive : public CollisionPrimitive, private NotificationTarget
{
public:
    ModelCollisionPrimitive() : mpOwner(nullptr), moShapes(0) {}

    // The first primitive added gives the joint index and transform; every primitive is appended (their
    // motion kinds are meant to agree; nothing enforces it).
    void AddShape(database::EFObjCollisionPrim& prim);
    database::PhysicsInstance* GetOwner() const { return mpOwner; }
    void SetOwner(database::PhysicsInstance* owner) { mpOwner = owner; }
    const DTVector<database::EFObjCollisionPrim*>& GetShapes() const { return moShapes; }

    unsigned long GetShapeCount() const override { return moShapes.GetSize(); }
    void DescribeShape(unsigned long i, ShapeDesc& out) const override;
    // What the first primitive's flags ask for.
    TesmoraMotionType_e GetMotionType() const override;
    void LinkActor(CollisionPrimitiveActor* actor) override;
    void UnlinkActor(const CollisionPrimitiveActor* actor) override;
    // This primitive while it has an owner (its notifications go through the game-object link).
    NotificationTarget* GetNotificationTarget() override;

private:
    void Notify(uint32_t type, void* data) override;

    database::PhysicsInstance* mpOwner;
    DTVector<database::EFObjCollisionPrim*> moShapes;
};

}  // namespace Tesmora
