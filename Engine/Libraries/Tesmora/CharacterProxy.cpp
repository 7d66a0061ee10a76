/*
 * Keeps a character volume and its joint in step. Each simulation step copies the joint's world
 * matrix into the backend, lets the controller move the proxy, then writes the result back to the
 * joint. Placing the proxy from outside also writes back, since the next step starts from the
 * joint and would otherwise undo the move.
 */
#include "Engine/Libraries/Tesmora/CharacterProxy.h"

#include "Engine/Libraries/Tesmora/World.h"
#include "Libraries/Base/Anim/DTTransfo.h"

namespace Tesmora
{

CharacterProxy::CharacterProxy(boost::shared_ptr<CollisionPrimitive> primitive,
                               const TesmoraCharacterProxyCinfo_&)
    : CollisionPrimitiveActor(primitive),
      mfMaxSlope(0.785398f),
      mBaseLinearVelocity(0.0f, 0.0f, 0.0f),
      mAdditionalVelocity(0.0f, 0.0f, 0.0f)
{
}

int CharacterProxy::DoUpdateSimulation(const StepInfo&)
{
    // The primitive must already have a joint, which it gets with its first volume.
    DoSetTransform(GetPrimitive().GetJoint()->GetWorldMatrix());
    return 1;
}

void CharacterProxy::DoAddToWorld(World& world)
{
    world.AddCharacterProxy(*this);
    SpecificAddToWorld(world);
}

void CharacterProxy::DoRemoveFromWorld(World& world)
{
    SpecificRemoveFromWorld(world);
    world.RemoveCharacterProxy(*this);
}

void CharacterProxy::SetTransform(const DTMatrix& m)
{
    DoSetTransform(m);
    DoUpdateData();
}

void CharacterProxy::Integrate(const StepInfo& step, const DTVector3d& gravity)
{
    if (GetState() != StateTracker::STATE_IN_WORLD)
        return;
    DoUpdateSimulation(step);
    DoIntegrate(step, gravity);
    DoUpdateData();
}

void CharacterProxy::SetPosition(const DTVector3d& position)
{
    DoSetPosition(position);
    DoUpdateData();
}

void CharacterProxy::SetBaseLinearVelocity(const DTVector3d& v)
{
    // Stored first, because DoSetLinearVelocity takes no argument and works from the fields.
    mBaseLinearVelocity = v;
    DoSetLinearVelocity();
}

}  // namespace Tesmora
