/*
 * Runs one frame of a physics world and keeps the lists of actors that have work in it. Actors
 * register by kind, and rigid bodies also by motion type; Step walks these lists around the
 * backend's DoStep. Ray casts are checked here first, so the backend gets only finite rays of
 * non-zero length. The lists hold plain pointers, so an actor has to be taken out before it is
 * destroyed.
 */
#include "Engine/Libraries/Tesmora/World.h"

#include <cmath>

#include "Engine/Libraries/Tesmora/CharacterProxy.h"
#include "Engine/Libraries/Tesmora/CollisionFilter.h"
#include "Engine/Libraries/Tesmora/MotionTypeUtils.h"
#include "Engine/Libraries/Tesmora/Phantom.h"
#include "Engine/Libraries/Tesmora/RigidBody.h"
#include "Libraries/Base/Debug/DTPrintf.h"

namespace Tesmora
{

namespace
{
constexpr uint32_t kReservedActors = 512;

// The search is linear. A second entry would make Step process the actor twice a frame, and one
// removal would leave a pointer behind.
template <class T>
void AddOnce(DTVector<T*>& array, T* actor)
{
    if (array.Find(actor) < 0)
        array.PushBack(actor);
}

// Fills the hole with the last entry, so nothing is shifted but the order changes: removing a from
// [a, b, c] gives [c, b]. An actor that is not in the array is ignored.
template <class T>
void RemoveSwapping(DTVector<T*>& array, T* actor)
{
    const int32_t i = array.Find(actor);
    if (i < 0)
        return;
    array[static_cast<uint32_t>(i)] = array.Back();
    array.PopBack();
}

// The array a motion type puts a body in, null for fixed bodies and type 0.
DTVector<RigidBody*>* ArrayOf(TesmoraMotionType_e type, DTVector<RigidBody*>& keyframed,
                              DTVector<RigidBody*>& dynamic)
{
    if (IsKeyframed(type))
        return &keyframed;
    if (IsDynamic(type))
        return &dynamic;
    // Callers skip the array work on null, so such a body is neither driven before the step nor
    // written back after it.
    return nullptr;
}
// A ray Bullet can cast: finite ends that differ.
bool IsCastable(const DTVector3d& from, const DTVector3d& to)
{
    const float ends[6] = {from.x, from.y, from.z, to.x, to.y, to.z};
    for (float f : ends)
    {
        // Has to come before the comparison below: a NaN differs from everything, itself included,
        // and would pass as a ray with length.
        if (!std::isfinite(f))
        {
            DTPrintf("physics world: a ray cast from (%g, %g, %g) to (%g, %g, %g) is refused: not finite\n",
                     double(from.x), double(from.y), double(from.z), double(to.x), double(to.y), double(to.z));
            return false;
        }
    }
    return from.x != to.x || from.y != to.y || from.z != to.z;
}
}  // namespace

World::World()
    : moCharacterProxies(0),
      moPhantoms(0, kReservedActors),
      moKeyframedBodies(0, kReservedActors),
      moDynamicBodies(0, kReservedActors)
{
}

// Defined here because scoped_ptr needs the complete CollisionFilter to delete it, and the header
// only declares the class.
World::~World() = default;

void World::Step(const StepInfo& step)
{
    // Stored first, so that GetStepInfo already returns this step while the actors and the backend
    // work.
    moStepInfo = step;
    const DTVector3d gravity = GetGravity();
    for (CharacterProxy* proxy : moCharacterProxies)
        proxy->Integrate(moStepInfo, gravity);
    for (RigidBody* body : moKeyframedBodies)
        body->DoUpdateSimulation(moStepInfo);
    for (Phantom* phantom : moPhantoms)
        phantom->DoUpdateSimulation(moStepInfo);
    // Key-framed bodies and phantoms have to be in place by now for the backend to see this
    // frame's transforms; dynamic bodies have their result only afterwards.
    DoStep(moStepInfo);
    for (RigidBody* body : moDynamicBodies)
        body->DoUpdateData();
    StepDebug(moStepInfo);
}

void World::StepDebug(const StepInfo&) {}

void World::SetParameters(const TesmoraWorldCinfo_& in)
{
    SetGravity(in.mGravity);
    SetSolverTau(in.mfSolverTau);
    SetSolverIterations(in.muiSolverIterations);
}

void World::GetParameters(TesmoraWorldCinfo_& out) const
{
    out.mGravity = GetGravity();
    out.mfSolverTau = GetSolverTau();
    out.muiSolverIterations = static_cast<uint32_t>(GetSolverIterations());
}

void World::AddCharacterProxy(CharacterProxy& proxy)
{
    AddOnce(moCharacterProxies, &proxy);
}

void World::RemoveCharacterProxy(CharacterProxy& proxy)
{
    RemoveSwapping(moCharacterProxies, &proxy);
}

void World::AddPhantom(Phantom& phantom)
{
    AddOnce(moPhantoms, &phantom);
}

void World::RemovePhantom(Phantom& phantom)
{
    RemoveSwapping(moPhantoms, &phantom);
}

void World::AddRigidBody(RigidBody& body)
{
    if (DTVector<RigidBody*>* array = ArrayOf(body.GetMotionType(), moKeyframedBodies, moDynamicBodies))
        AddOnce(*array, &body);
}

// Searches only the array of the body's present type. If the type changed without
// UpdateMotionType, the entry in the old array would stay.
void World::RemoveRigidBody(RigidBody& body)
{
    if (DTVector<RigidBody*>* array = ArrayOf(body.GetMotionType(), moKeyframedBodies, moDynamicBodies))
        RemoveSwapping(*array, &body);
}

// Takes both types as arguments, so it does not matter whether the body already reports the new
// one. From 7 to 1 there is nothing to remove, only an entry to add.
void World::UpdateMotionType(RigidBody& body, TesmoraMotionType_e oldType, TesmoraMotionType_e newType)
{
    if (DTVector<RigidBody*>* from = ArrayOf(oldType, moKeyframedBodies, moDynamicBodies))
        RemoveSwapping(*from, &body);
    if (DTVector<RigidBody*>* to = ArrayOf(newType, moKeyframedBodies, moDynamicBodies))
        AddOnce(*to, &body);
}

bool World::CastRayGetClosestHit(const DTVector3d& from, const DTVector3d& to, unsigned long rayInfo,
                                 const TesmoraActorFilter_* filter, TesmoraRayCastResult_& out)
{
    if (!IsCastable(from, to))
    {
        out.muiHit = 0;
        return false;
    }
    return DoCastRayGetClosestHit(from, to, rayInfo, filter, out);
}

// On refusal count still holds the capacity passed in, so only the return value tells that there
// are no hits.
bool World::CastRayGetAllHits(const DTVector3d& from, const DTVector3d& to, unsigned long rayInfo,
                              const TesmoraActorFilter_* filter, TesmoraRayCastResult_* out, unsigned long& count)
{
    if (!IsCastable(from, to) || out == nullptr)
        return false;
    return DoCastRayGetAllHits(from, to, rayInfo, filter, out, count);
}

void World::SetCollisionFilter(const TesmoraCollisionFilters_& filters)
{
    // Created on demand, since a constructor of World could not reach the derived class's
    // override.
    if (!mpCollisionFilter)
        mpCollisionFilter.reset(CreateCollisionFilter());
    mpCollisionFilter->SetLogicFunc(filters);
}

}  // namespace Tesmora
