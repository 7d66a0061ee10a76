/*
 * Keeps a rigid body's joint, world and backend in agreement. A key-framed body is either placed
 * at its joint or given a motion towards it, depending on the time step. Entering, leaving and
 * changing motion type update the world's arrays as well as the backend, which does the physical
 * work through virtual calls.
 */
#include "Engine/Libraries/Tesmora/RigidBody.h"

#include <cmath>

#include "Engine/Libraries/Tesmora/World.h"
#include "Libraries/Base/Anim/DTTransfo.h"

namespace Tesmora
{

// The primitive is read at once for its motion type, so it must not be null.
RigidBody::RigidBody(boost::shared_ptr<CollisionPrimitive> primitive)
    : CollisionPrimitiveActor(primitive),
      mBaseLinearVelocity(0.0f, 0.0f, 0.0f),
      mBaseAngularVelocity(0.0f, 0.0f, 0.0f),
      meMotionType(primitive->GetMotionType())
{
}

int RigidBody::DoUpdateSimulation(const StepInfo& step)
{
    const DTMatrix& target = GetPrimitive().GetJoint()->GetWorldMatrix();
    // In next to no time no usable velocity covers the distance, so the body is placed directly.
    if (std::fabs(step.mfDeltaTime) <= gfDTEpsilon)
    {
        DoSetTransform(target);
        return 1;
    }
    return UpdateSimulation(target, step);
}

void RigidBody::DoAddToWorld(World& world)
{
    world.AddRigidBody(*this);
    SpecificAddToWorld(world);
}

void RigidBody::DoRemoveFromWorld(World& world)
{
    world.RemoveRigidBody(*this);
    SpecificRemoveFromWorld(world);
}

void RigidBody::SetTransform(const DTMatrix& m)
{
    DoSetTransform(m);
    DoUpdateData();
}

void RigidBody::SetBaseLinearVelocity(const DTVector3d& v)
{
    mBaseLinearVelocity = v;
    SetLinearVelocity(v);
}

void RigidBody::SetBaseAngularVelocity(const DTVector3d& w)
{
    mBaseAngularVelocity = w;
    SetAngularVelocity(w);
}

void RigidBody::GetProperties(TesmoraRigidBodyCinfo_& out)
{
    out.mfMass = GetMass();
    for (float& f : out.mafUnused)
        f = 0.0f;
    out.mUnused = DTVector3d(0.0f, 0.0f, 0.0f);
    out.muiUnused2 = 2;
    out.muiMotionType = meMotionType;
    out.muiUnused4 = 4;
}

void RigidBody::SetProperties(const TesmoraRigidBodyCinfo_& in)
{
    // Comes before the early return, so the mass is applied even when the motion type stays the
    // same.
    ChangeMass(in.mfMass);
    const TesmoraMotionType_e requested = static_cast<TesmoraMotionType_e>(in.muiMotionType);
    if (requested == meMotionType)
        return;
    const TesmoraMotionType_e old = meMotionType;
    // Keeps the type the backend returns, which may differ from the requested one; old still names
    // the array the body is in.
    meMotionType = ChangeMotionType(requested);
    // Only a body in its world's arrays moves between them; a suspended one re-enters by its new type.
    if (GetState() == StateTracker::STATE_IN_WORLD && GetWorld() != nullptr)
        GetWorld()->UpdateMotionType(*this, old, meMotionType);
}

}  // namespace Tesmora
