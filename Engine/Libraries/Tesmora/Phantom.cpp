/*
 * Keeps a phantom at its joint by copying the joint's world matrix into the backend, and writes a
 * transform set from outside back to the joint. Entering and leaving both update the world's list
 * before the backend.
 */
#include "Engine/Libraries/Tesmora/Phantom.h"

#include "Engine/Libraries/Tesmora/World.h"
#include "Libraries/Base/Anim/DTTransfo.h"

namespace Tesmora
{

int Phantom::DoUpdateSimulation(const StepInfo&)
{
    DoSetTransform(GetPrimitive().GetJoint()->GetWorldMatrix());
    return 1;
}

void Phantom::DoAddToWorld(World& world)
{
    world.AddPhantom(*this);
    SpecificAddToWorld(world);
}

void Phantom::DoRemoveFromWorld(World& world)
{
    world.RemovePhantom(*this);
    SpecificRemoveFromWorld(world);
}

void Phantom::SetTransform(const DTMatrix& m)
{
    DoSetTransform(m);
    DoUpdateData();
}

}  // namespace Tesmora
