// gApiTesmora: the default physics world, game objects' bodies, the actors behind their collision
// primitives and rigid bodies. Each entry checks its arguments in the order the result-code scheme gives
// (pointers, then handles, then sub-objects, then ranges), calls one operation of the physics layer and
// changes nothing when a check fails.
#include <cmath>
#include <initializer_list>

#include "Engine/Libraries/Tesmora/ActorUtils.h"
#include "Engine/Libraries/Tesmora/PhysicsSystem.h"
#include "Engine/Libraries/Tesmora/RigidBody.h"
#include "Engine/Libraries/Tesmora/Tesmora.h"
#include "Engine/Libraries/Tesmora/World.h"
#include "Engine/framework/Collision/Physic/EFPhysic.h"
#include "Engine/framework/Collision/Tesmora/Body.h"
#include "Engine/framework/Collision/Tesmora/ModelCollisionPrimitive.h"
#include "Engine/framework/Collision/Tesmora/TesmoraPhysicsUtils.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/World/WorldManager.h"
#include "Libraries/Base/Debug/DTPrintf.h"

using database::GameObjectInstance;
using Tesmora::Actor;

namespace
{
// Goes through the global world manager on each call. The result is null both when there is no
// manager and when GetGameObject finds nothing, so callers can't tell the two apart.
GameObjectInstance* Obj(unsigned long handle)
{
    world::WorldManager* world = gpoWorldMgr.Get();
    return world != nullptr ? world->GetGameObject(handle) : nullptr;
}

// Null covers three cases: no world manager, no such object, or an object without physics. Entries
// that must answer differently for a missing object and for missing physics call Obj themselves
// and test GetPhysic separately.
EFPhysic* PhysicOf(unsigned long handle)
{
    GameObjectInstance* object = Obj(handle);
    return object != nullptr ? object->GetPhysic() : nullptr;
}

// The default system's default world, made on first use; null without a physics system.
Tesmora::World* DefaultWorld()
{
    // The system is tested before GetDefaultWorld is called on it, so entries can run before
    // physics is set up and get null instead of a crash.
    Tesmora::PhysicsSystem* system = Tesmora::GetDefaultPhysicsSystem();
    return system != nullptr ? system->GetDefaultWorld() : nullptr;
}

// Joint ids become joint indexes through the object's model; 0x7FFFFFFF names the object itself. Game
// objects have no model instance yet, so any other id names no joint.
bool JointIndexOf(const GameObjectInstance& object, unsigned long joint, unsigned long* index)
{
    // The id is passed on unchanged as the index, so 0x7FFFFFFF itself is what JointIndexToColPrim
    // receives for the object as a whole.
    if (joint == GameObjectInstance::kJointSelf)
    {
        *index = joint;
        return true;
    }
    (void)object;
    // *index is left untouched here. Both callers preset it to 0 and return EFR_OK without a
    // lookup, so an id that names no joint counts as nothing found, not as an error.
    return false;
}

// Lets null through, so the result of a primitive lookup can be passed in directly. A null result
// means either that no primitive was found or that the primitive has no actor linked.
Actor* ActorOf(database::EFObjCollisionPrim* prim)
{
    return prim != nullptr ? prim->GetActorLink() : nullptr;
}

// The model primitive behind a collision-primitive actor; null for any other actor.
const Tesmora::ModelCollisionPrimitive* ModelPrimitiveOf(Actor* actor)
{
    // Two filters in a row: the first cast drops actors that are not collision-primitive actors,
    // and the dynamic_cast then drops primitives of another class. The returned raw pointer
    // carries no ownership, so use it at once and do not store it.
    Tesmora::CollisionPrimitiveActor* cp = Tesmora::CastToCollisionPrimitiveActor(actor);
    return cp != nullptr
               ? dynamic_cast<const Tesmora::ModelCollisionPrimitive*>(cp->GetCollisionPrimitive().get())
               : nullptr;
}

// --- world ---
long CreatePhysicsWorld()
{
    // Called for its side effect of making the world on first use. The result is dropped, so
    // EFR_OK does not prove that a world exists; without a physics system the entries that need
    // the world return EFR_NULL_POINTER.
    DefaultWorld();
    return EFR_OK;
}

long GetPhysicsWorldParameters(TesmoraWorldCinfo_* out)
{
    // The world is fetched before the arguments are tested, so this call can also be the one that
    // makes it. A missing world and a null out give the same code.
    Tesmora::World* world = DefaultWorld();
    if (out == nullptr || world == nullptr)
        return EFR_NULL_POINTER;
    world->GetParameters(*out);
    return EFR_OK;
}

long SetPhysicsWorldParameters(const TesmoraWorldCinfo_* in)
{
    Tesmora::World* world = DefaultWorld();
    if (in == nullptr || world == nullptr)
        return EFR_NULL_POINTER;
    world->SetParameters(*in);
    return EFR_OK;
}

// Sets or clears the physics pause flag on the world manager, not on the physics world itself. Any
// nonzero value pauses, so 1 and 2 act alike. Without a world manager there is nothing to flag and
// the call still returns EFR_OK.
long PausePhysicsWorld(unsigned long pause)
{
    if (world::WorldManager* world = gpoWorldMgr.Get())
    {
        if (pause != 0)
            world->SetGlobalPauseFlag(world::WorldManager::kPausePhysics);
        else
            world->ResetGlobalPauseFlag(world::WorldManager::kPausePhysics);
    }
    return EFR_OK;
}

// --- game objects ---
long CreateFromOldPhysics(unsigned long object)
{
    EFPhysic* physic = PhysicOf(object);
    Tesmora::PhysicsSystem* system = Tesmora::GetDefaultPhysicsSystem();
    // Both pointers must be tested before the next call, which dereferences them and also asks the
    // system for its default world.
    if (physic == nullptr || system == nullptr)
        return EFR_NULL_POINTER;
    Tesmora::Utils::CreateGameObjFromOldPhysics(*physic, *system, system->GetDefaultWorld());
    return EFR_OK;
}

long RemoveGameObjFromWorld(unsigned long object)
{
    GameObjectInstance* o = Obj(object);
    // CastToBody takes a reference, so the object has to be known to exist first. A missing object
    // and an object without a body end in the same null body and the same result code.
    Tesmora::Body* body = o != nullptr ? Tesmora::CastToBody(*o) : nullptr;
    if (body == nullptr)
        return EFR_NULL_POINTER;
    body->RemoveFromWorld();
    return EFR_OK;
}

// Suspend and resume: the object's physics object, or no object to work on.
template <void (*kOp)(EFPhysic*)>
long OnPhysic(unsigned long object)
{
    // The operation is a template argument rather than a parameter, so each instantiation has the
    // plain signature the API table expects, taking an object handle alone. The operation is
    // called with a physics object that has already been found non-null.
    EFPhysic* physic = PhysicOf(object);
    if (physic == nullptr)
        return EFR_NULL_POINTER;
    kOp(physic);
    return EFR_OK;
}

// An object without physics is a valid case here and counts 0, while a missing object is an error
// and leaves *count untouched. GetCountPrimitivesFromPrimTag differs: it sets *count to 0 first
// and reports missing physics as an error.
long GetCollidableCount(unsigned long object, unsigned long* count)
{
    if (count == nullptr)
        return EFR_NULL_POINTER;
    GameObjectInstance* o = Obj(object);
    if (o == nullptr)
        return EFR_NULL_POINTER;
    *count = o->GetPhysic() != nullptr ? o->GetPhysic()->GetCollisionModel().GetPrimitiveCount() : 0;
    return EFR_OK;
}

// --- collidable lookups ---
long GetCollidableFromIndeces(unsigned long object, unsigned long joint, unsigned long index, Actor** out)
{
    if (out == nullptr)
        return EFR_NULL_POINTER;
    *out = nullptr;
    GameObjectInstance* o = Obj(object);
    unsigned long jointIndex = 0;
    // A missing object, missing physics and an id that names no joint all return EFR_OK with *out
    // already null, so callers must test *out and not just the code. The order matters, since the
    // later tests dereference the object.
    if (o == nullptr || o->GetPhysic() == nullptr || !JointIndexOf(*o, joint, &jointIndex))
        return EFR_OK;
    *out = ActorOf(o->GetPhysic()->GetCollisionModel().JointIndexToColPrim(jointIndex, index));
    return EFR_OK;
}

// Stricter than the lookup by indexes: a missing object or missing physics is EFR_NULL_POINTER. In
// both failures *out has already been cleared. A tag without a primitive, or a primitive without
// an actor, gives EFR_OK and null.
long GetCollidableFromPrimTag(unsigned long object, unsigned long tag, Actor** out)
{
    if (out == nullptr)
        return EFR_NULL_POINTER;
    *out = nullptr;
    EFPhysic* physic = PhysicOf(object);
    if (physic == nullptr)
        return EFR_NULL_POINTER;
    *out = ActorOf(physic->GetCollisionModel().PrimTagToColPrim(tag));
    return EFR_OK;
}

long GetCountPrimitivesFromPrimTag(unsigned long object, unsigned long tag, unsigned long* count)
{
    if (count == nullptr)
        return EFR_NULL_POINTER;
    *count = 0;
    // By this point *count is 0, so a caller that ignores the code for a missing object still
    // reads a count of zero.
    EFPhysic* physic = PhysicOf(object);
    if (physic == nullptr)
        return EFR_NULL_POINTER;
    *count = physic->GetCollisionModel().GetCountPrims(tag);
    return EFR_OK;
}

// The reverse of the lookups: from an actor back to its object and joint. Either output pointer
// may be null when the caller doesn't want that value; only the actor is required.
long GetIndecesFromCollidable(Actor* actor, unsigned long* object, unsigned long* joint)
{
    if (actor == nullptr)
        return EFR_NULL_POINTER;
    // Outputs are cleared before the actor's kind is known, so an actor with no model primitive
    // behind it gives zeros with EFR_OK.
    if (object != nullptr)
        *object = 0;
    if (joint != nullptr)
        *joint = 0;
    const Tesmora::ModelCollisionPrimitive* prim = ModelPrimitiveOf(actor);
    // The joint is reported only together with an owner. A primitive without one leaves both
    // outputs at 0, even if it holds a joint index.
    if (prim != nullptr && prim->GetOwner() != nullptr)
    {
        if (object != nullptr)
            *object = prim->GetOwner()->GetUid();
        if (joint != nullptr)
            *joint = prim->GetJointIndex();
    }
    return EFR_OK;
}

long GetPrimTagFromCollidable(Actor* actor, unsigned long*)
{
    return actor != nullptr ? EFR_OK : EFR_NULL_POINTER;
}

long GetPrimAttribFromCollidable(Actor* actor, unsigned long index, unsigned long*)
{
    if (actor == nullptr)
        return EFR_NULL_POINTER;
    return index < 11 ? EFR_OK : EFR_OUT_OF_RANGE;
}

long GetPrimHandleFromCollidable(Actor* actor, database::EFPrimitive** out)
{
    if (actor == nullptr || out == nullptr)
        return EFR_NULL_POINTER;
    *out = nullptr;
    const Tesmora::ModelCollisionPrimitive* prim = ModelPrimitiveOf(actor);
    // A primitive may have several shapes; the first one stands for it. The emptiness test must
    // come before the indexing, and an empty list gives EFR_OK with a null handle, as does an
    // actor without a model primitive.
    if (prim != nullptr && !prim->GetShapes().IsEmpty())
        *out = prim->GetShapes()[0];
    return EFR_OK;
}

// --- collidable state ---
// The actor of a primitive found by the lookup is woken; an object without physics actors is no error.
long Wake(database::EFObjCollisionPrim* prim)
{
    // Shared end of the two entries that enable by joint and by tag. A null primitive or a
    // primitive without an actor falls through to EFR_OK, so success does not mean that something
    // was woken.
    if (Actor* actor = ActorOf(prim))
        actor->DoSetActive(true);
    return EFR_OK;
}

long EnableCollidableFromJoint(unsigned long object, unsigned long joint, unsigned long index)
{
    GameObjectInstance* o = Obj(object);
    // This is why PhysicOf is not used here: a missing object has its own code,
    // EFR_PHYSICS_NO_GAME_OBJECT, while an object without physics gives EFR_NULL_POINTER.
    if (o == nullptr)
        return EFR_PHYSICS_NO_GAME_OBJECT;
    if (o->GetPhysic() == nullptr)
        return EFR_NULL_POINTER;
    unsigned long jointIndex = 0;
    if (!JointIndexOf(*o, joint, &jointIndex))
        return EFR_OK;
    return Wake(o->GetPhysic()->GetCollisionModel().JointIndexToColPrim(jointIndex, index));
}

long EnableCollidableFromTag(unsigned long object, unsigned long tag)
{
    GameObjectInstance* o = Obj(object);
    // Same split of codes as in EnableCollidableFromJoint. The tag needs no translation, so it
    // goes straight to the collision model.
    if (o == nullptr)
        return EFR_PHYSICS_NO_GAME_OBJECT;
    if (o->GetPhysic() == nullptr)
        return EFR_NULL_POINTER;
    return Wake(o->GetPhysic()->GetCollisionModel().PrimTagToColPrim(tag));
}

long EnableCollidablePhysics(Actor* actor)
{
    if (actor == nullptr)
        return EFR_NULL_POINTER;
    // Goes through EnableActor, whereas the entries that look the primitive up by joint or tag
    // call DoSetActive(true) directly. Do not treat the two paths as interchangeable.
    Tesmora::Utils::EnableActor(*actor);
    return EFR_OK;
}

long DisableCollidablePhysics(Actor* actor)
{
    if (actor == nullptr)
        return EFR_NULL_POINTER;
    Tesmora::Utils::DisableActor(*actor);
    return EFR_OK;
}

// Paired with ResumeAllCollisions: this one calls SuspendColPrim and the other ResumeColPrim on
// the same actor. Neither checks here whether the actor is already in that state.
long FilterAllCollisions(Actor* actor)
{
    if (actor == nullptr)
        return EFR_NULL_POINTER;
    Tesmora::Utils::SuspendColPrim(actor);
    return EFR_OK;
}

long ResumeAllCollisions(Actor* actor)
{
    if (actor == nullptr)
        return EFR_NULL_POINTER;
    Tesmora::Utils::ResumeColPrim(actor);
    return EFR_OK;
}

long CGetCollisionBox(Actor* actor, DTVector3d* min, DTVector3d* max)
{
    if (actor == nullptr || min == nullptr || max == nullptr)
        return EFR_NULL_POINTER;
    // The physics layer fills one box, while the API hands back two separate corners, so the box
    // is built locally and then copied out.
    EGAABox box;
    Tesmora::GetCollisionBox(*actor, box);
    *min = box.mMin;
    *max = box.mMax;
    return EFR_OK;
}

// --- kinds ---
long IsRigidBody(Actor* actor)
{
    // The && binds tighter than the ?:, so a null actor gives 0 and is not dereferenced. For this
    // group of queries 0 can therefore mean either "no" or "no actor".
    return actor != nullptr && Tesmora::IsRigidBody(*actor) ? 1 : 0;
}
long IsPhantom(Actor* actor)
{
    return actor != nullptr && Tesmora::IsPhantom(*actor) ? 1 : 0;
}
long IsCharacterProxy(Actor* actor)
{
    return actor != nullptr && Tesmora::IsCharacterProxy(*actor) ? 1 : 0;
}
long IsFixed(Actor* actor)
{
    return actor != nullptr && Tesmora::IsMotionFixed(*actor) ? 1 : 0;
}
long IsSuspended(Actor* actor)
{
    // Unlike the other kind queries, this one tells a null actor apart with -1. Callers should
    // compare with 1, because -1 also counts as true in a plain condition.
    if (actor == nullptr)
        return -1;
    return Tesmora::IsSuspended(*actor) ? 1 : 0;
}
long CRBIsActive(Actor* actor)
{
    return actor != nullptr && Tesmora::IsActiveRB(*actor) ? 1 : 0;
}

// --- filters and rays ---
long RegisterCollisionFilter(TesmoraFilterCallback filter)
{
    Tesmora::World* world = DefaultWorld();
    if (world == nullptr)
        return EFR_NULL_POINTER;
    // One callback fills all four slots, so their order doesn't matter here. Use
    // RegisterCollisionFilters when the slots need different callbacks.
    world->SetCollisionFilter({filter, filter, filter, filter});
    return EFR_OK;
}

long RegisterCollisionFilters(TesmoraCollisionFilters_ filters)
{
    Tesmora::World* world = DefaultWorld();
    if (world == nullptr)
        return EFR_NULL_POINTER;
    world->SetCollisionFilter(filters);
    return EFR_OK;
}

long SetCollisionFilterInfo(Actor* actor, unsigned long info)
{
    if (actor == nullptr)
        return EFR_NULL_POINTER;
    // The filter info is 32 bits wide. Where unsigned long has 64 bits, the upper half is dropped:
    // 0x100000001 is passed on as 1.
    actor->SetCollisionFilterInfo(static_cast<uint32_t>(info));
    return EFR_OK;
}

long GetCollisionFilterInfo(Actor* actor, unsigned long* info)
{
    if (actor == nullptr || info == nullptr)
        return EFR_NULL_POINTER;
    *info = actor->GetCollisionFilterInfo();
    return EFR_OK;
}

// A ray with ends that are not finite, or that coincide, has no direction: refused with a message.
bool IsCastable(const char* entry, const DTVector3d& from, const DTVector3d& to)
{
    // Gathers both ends so that one loop can test all six coordinates; a single NaN or infinity is
    // enough to clear the flag.
    const float ends[6] = {from.x, from.y, from.z, to.x, to.y, to.z};
    bool finite = true;
    for (float f : ends)
        finite = finite && std::isfinite(f);
    // The finite test can't be left out, because NaN compares unequal to everything and would pass
    // as a difference. The comparison is exact: (1, 2, 3) to (1, 2, 3) is refused, but a ray that
    // differs by 0.001 in one axis is accepted.
    if (finite && (from.x != to.x || from.y != to.y || from.z != to.z))
        return true;
    DTPrintf("gApiTesmora %s: a ray from (%g, %g, %g) to (%g, %g, %g) is refused: %s\n", entry, double(from.x),
             double(from.y), double(from.z), double(to.x), double(to.y), double(to.z),
             finite ? "it has no length" : "not finite");
    return false;
}

long CastRayGetClosestHit(const DTVector3d* from, const DTVector3d* to, unsigned long info,
                          const TesmoraActorFilter_* filter, TesmoraRayCastResult_* out)
{
    // Pointers are tested first because IsCastable takes the ends by reference and the refusal
    // path writes to out.
    if (out == nullptr || from == nullptr || to == nullptr)
        return EFR_NULL_POINTER;
    Tesmora::World* world = DefaultWorld();
    if (world == nullptr)
        return EFR_NULL_POINTER;
    if (!IsCastable("CastRayGetClosestHit", *from, *to))
    {
        // A caller that looks at the result instead of the code then sees no hit. The other fields
        // of the result are not written on this path.
        out->muiHit = 0;
        return EFR_OUT_OF_RANGE;
    }
    world->CastRayGetClosestHit(*from, *to, info, filter, *out);
    return EFR_OK;
}

long CastRay(const DTVector3d* from, const DTVector3d* to, unsigned long info, TesmoraRayCastResult_* out)
{
    // The null filter means no per-actor filter is supplied. Since the work is delegated, a
    // refused ray is logged under the name CastRayGetClosestHit.
    return CastRayGetClosestHit(from, to, info, nullptr, out);
}

long CastRayGetAllHits(const DTVector3d* from, const DTVector3d* to, unsigned long info,
                       const TesmoraActorFilter_* filter, TesmoraRayCastResult_* out, unsigned long* count)
{
    if (out == nullptr || from == nullptr || to == nullptr || count == nullptr)
        return EFR_NULL_POINTER;
    Tesmora::World* world = DefaultWorld();
    if (world == nullptr)
        return EFR_NULL_POINTER;
    // Unlike the closest-hit entry, a refused ray returns with out and *count untouched, so the
    // caller must go by the return code before reading either.
    if (!IsCastable("CastRayGetAllHits", *from, *to))
        return EFR_OUT_OF_RANGE;
    world->CastRayGetAllHits(*from, *to, info, filter, out, *count);
    return EFR_OK;
}

// --- rigid bodies ---
bool InRange(float v, float lo, float hi)
{
    // Both bounds are inclusive: 255 passes for a range of 0 to 255, and infinity passes when hi
    // is infinity.
    return v >= lo && v <= hi;  // false for NaN
}

long GetRBProperties(Actor* actor, TesmoraRigidBodyCinfo_* out)
{
    // What gets tested is the result of the cast, so an actor of another kind is answered just
    // like a missing body, with EFR_NULL_POINTER.
    Tesmora::RigidBody* body = Tesmora::CastToRigidBody(actor);
    if (body == nullptr || out == nullptr)
        return EFR_NULL_POINTER;
    body->GetProperties(*out);
    return EFR_OK;
}

long SetRBProperties(Actor* actor, const TesmoraRigidBodyCinfo_* in)
{
    Tesmora::RigidBody* body = Tesmora::CastToRigidBody(actor);
    if (body == nullptr || in == nullptr)
        return EFR_NULL_POINTER;
    // With infinity as the upper bound, only negative values and NaN are refused: -0.5 fails,
    // while 0 and infinity pass.
    const float big = INFINITY;
    // The checks are joined with ||, so one bad field refuses the whole description before
    // SetProperties sees it. Examples: 1.99 passes in mafUnused[3] and 2.0 does not; motion types
    // 1 and 8 pass, 0 and 9 do not. A zero-filled description is refused, because muiUnused2,
    // muiMotionType and muiUnused4 all start at 1.
    if (!InRange(in->mfMass, 0.0f, big) || !InRange(in->mafUnused[0], 0.0f, big) ||
        !InRange(in->mafUnused[1], 0.0f, big) || !InRange(in->mafUnused[2], 0.0f, 255.0f) ||
        !InRange(in->mafUnused[3], 0.0f, 1.99f) || in->muiUnused2 < 1 || in->muiUnused2 > 2 ||
        in->muiMotionType < 1 || in->muiMotionType > 8 || in->muiUnused4 < 1 || in->muiUnused4 > 6)
        return EFR_OUT_OF_RANGE;
    body->SetProperties(*in);
    return EFR_OK;
}

long RBCenterOfMass(Actor* actor, const DTVector3d* v)
{
    return Tesmora::CastToRigidBody(actor) != nullptr && v != nullptr ? EFR_OK : EFR_NULL_POINTER;
}
long GetRBCenterOfMass(Actor* actor, DTVector3d* out)
{
    return RBCenterOfMass(actor, out);
}
long SetRBCenterOfMass(Actor* actor, const DTVector3d* in)
{
    return RBCenterOfMass(actor, in);
}

// A body and its vector arguments, all present; with inWorld, also the world whose step time a force
// or torque acts over.
template <class Op>
long WithBody(Actor* actor, std::initializer_list<const void*> args, bool inWorld, Op op)
{
    // Common path of the force, impulse, velocity, rotation and activity entries. The operation
    // runs before this function returns, so the callers' lambdas can capture their parameters by
    // reference.
    Tesmora::RigidBody* body = Tesmora::CastToRigidBody(actor);
    if (body == nullptr)
        return EFR_NULL_POINTER;
    // The arguments are taken as const void* so that vectors and quaternions, inputs and outputs,
    // go through the same null test. An empty list passes.
    for (const void* a : args)
    {
        if (a == nullptr)
            return EFR_NULL_POINTER;
    }
    // Guards StepTime, which dereferences the world. Entries that don't use the step time pass
    // false and so also accept a body that is in no world.
    if (inWorld && body->GetWorld() == nullptr)
        return EFR_NULL_POINTER;
    op(*body);
    return EFR_OK;
}

float StepTime(const Tesmora::RigidBody& body)
{
    // Requires a body that is in a world. Any new caller must go through WithBody with inWorld set
    // to true, or test GetWorld itself.
    return body.GetWorld()->GetStepInfo().mfDeltaTime;
}

long ApplyForceToRB(Actor* actor, const DTVector3d* force)
{
    // The force is dereferenced inside the lambda, which runs after WithBody has checked the
    // pointer; moving the dereference out to the call would lose that protection.
    return WithBody(actor, {force}, true, [&](Tesmora::RigidBody& b) { b.ApplyForce(StepTime(b), *force); });
}
long ApplyPointForceToRB(Actor* actor, const DTVector3d* force, const DTVector3d* point)
{
    return WithBody(actor, {force, point}, true,
                    [&](Tesmora::RigidBody& b) { b.ApplyPointForce(StepTime(b), *force, *point); });
}
long ApplyImpulseToRB(Actor* actor, const DTVector3d* impulse)
{
    // An impulse takes no step time, so inWorld is false here, in contrast to the force and torque
    // entries.
    return WithBody(actor, {impulse}, false, [&](Tesmora::RigidBody& b) { b.ApplyImpulse(*impulse); });
}
long ApplyPointImpulseToRB(Actor* actor, const DTVector3d* impulse, const DTVector3d* point)
{
    return WithBody(actor, {impulse, point}, false,
                    [&](Tesmora::RigidBody& b) { b.ApplyPointImpulse(*impulse, *point); });
}
long ApplyTorqueToRB(Actor* actor, const DTVector3d* torque)
{
    return WithBody(actor, {torque}, true,
                    [&](Tesmora::RigidBody& b) { b.ApplyTorque(StepTime(b), *torque); });
}
long SetRBLinearVelocity(Actor* actor, const DTVector3d* v)
{
    return WithBody(actor, {v}, false, [&](Tesmora::RigidBody& b) { b.SetBaseLinearVelocity(*v); });
}
long GetRBLinearVelocity(Actor* actor, DTVector3d* out)
{
    // The pointer is viewed as const only for the null test. The lambda writes through the
    // original pointer, and a failed check leaves the caller's vector as it was.
    return WithBody(actor, {out}, false, [&](Tesmora::RigidBody& b) { b.GetLinearVelocity(*out); });
}
long SetRBAngularVelocity(Actor* actor, const DTVector3d* w)
{
    return WithBody(actor, {w}, false, [&](Tesmora::RigidBody& b) { b.SetBaseAngularVelocity(*w); });
}
long GetRBAngularVelocity(Actor* actor, DTVector3d* out)
{
    return WithBody(actor, {out}, false, [&](Tesmora::RigidBody& b) { b.GetAngularVelocity(*out); });
}
long RBForceActive(Actor* actor)
{
    // There are no pointer arguments, so the list is empty and only the cast to a rigid body can
    // fail. Unlike Wake, this refuses actors that are not rigid bodies.
    return WithBody(actor, {}, false, [](Tesmora::RigidBody& b) { b.DoSetActive(true); });
}
long RBForceInactive(Actor* actor)
{
    return WithBody(actor, {}, false, [](Tesmora::RigidBody& b) { b.DoSetActive(false); });
}
long SetRBRotation(Actor* actor, const DTQuaternion* q)
{
    return WithBody(actor, {q}, false, [&](Tesmora::RigidBody& b) { b.SetRotation(*q); });
}
long GetRBRotation(Actor* actor, DTQuaternion* out)
{
    return WithBody(actor, {out}, false, [&](Tesmora::RigidBody& b) { b.GetRotation(*out); });
}

// --- action callbacks ---
long AddUnaryActionCB(Actor* actor, void (*callback)(TesmoraStepCInfo_*, Actor*, unsigned long),
                      unsigned long word, TesmoraUnaryAction** out)
{
    // The actor must be a rigid body, yet it is the actor pointer that is handed on below. *out is
    // written only after all checks pass, so on failure the caller's variable keeps its old value.
    if (callback == nullptr || out == nullptr || Tesmora::CastToRigidBody(actor) == nullptr)
        return EFR_NULL_POINTER;
    *out = Tesmora::Utils::AddUnaryActionCB(actor, callback, word);
    return EFR_OK;
}

long AddBinaryActionCB(Actor* a, Actor* b,
                       void (*callback)(TesmoraStepCInfo_*, Actor*, Actor*, unsigned long),
                       unsigned long word, TesmoraBinaryAction** out)
{
    // Both actors have to be rigid bodies; one of another kind refuses the pair. Passing the same
    // actor twice is not refused here.
    if (callback == nullptr || out == nullptr || Tesmora::CastToRigidBody(a) == nullptr ||
        Tesmora::CastToRigidBody(b) == nullptr)
        return EFR_NULL_POINTER;
    *out = Tesmora::Utils::AddBinaryActionCB(a, b, callback, word);
    return EFR_OK;
}

long RemoveUnaryActionCB(TesmoraUnaryAction** action)
{
    if (action == nullptr)
        return EFR_NULL_POINTER;
    // Takes the address of the caller's action pointer, the same form in which AddUnaryActionCB
    // delivered it. Only the outer pointer is tested; the action pointer inside is handed on as it
    // is.
    Tesmora::Utils::RemoveUnaryActionCB(*action);
    return EFR_OK;
}

long RemoveBinaryActionCB(TesmoraBinaryAction** action)
{
    if (action == nullptr)
        return EFR_NULL_POINTER;
    Tesmora::Utils::RemoveBinaryActionCB(*action);
    return EFR_OK;
}
}  // namespace

// Publishes the entries by storing their addresses in the API table. They sit in an unnamed
// namespace, so other source files reach them through this table and not by name. A new entry
// needs a line here as well as its function.
void InitTesmoraEntries()
{
    // Must stay a reference: a copy would be filled and then thrown away, leaving gApiTesmora
    // unset.
    ApiTesmora_& t = ApiTable<ApiTesmora_>(gApiTesmora);
    t.CreatePhysicsWorld = CreatePhysicsWorld;
    t.GetPhysicsWorldParameters = GetPhysicsWorldParameters;
    t.SetPhysicsWorldParameters = SetPhysicsWorldParameters;
    t.PausePhysicsWorld = PausePhysicsWorld;
    t.CreateFromOldPhysics = CreateFromOldPhysics;
    t.RemoveGameObjFromWorld = RemoveGameObjFromWorld;
    t.EnableCollidableFromJoint = EnableCollidableFromJoint;
    t.EnableCollidableFromTag = EnableCollidableFromTag;
    t.EnableCollidablePhysics = EnableCollidablePhysics;
    t.DisableCollidablePhysics = DisableCollidablePhysics;
    // Two instantiations of the same template, differing only in the operation, give suspend and
    // resume identical checks.
    t.SuspendGameObject = OnPhysic<Tesmora::Utils::SuspendGameObj>;
    t.ResumeGameObject = OnPhysic<Tesmora::Utils::ResumeGameObj>;
    t.FilterAllCollisions = FilterAllCollisions;
    t.ResumeAllCollisions = ResumeAllCollisions;
    t.CGetCollisionBox = CGetCollisionBox;
    t.GetCollidableFromIndeces = GetCollidableFromIndeces;
    t.GetCollidableFromPrimTag = GetCollidableFromPrimTag;
    t.GetIndecesFromCollidable = GetIndecesFromCollidable;
    t.GetPrimTagFromCollidable = GetPrimTagFromCollidable;
    t.GetPrimAttribFromCollidable = GetPrimAttribFromCollidable;
    t.GetPrimHandleFromCollidable = GetPrimHandleFromCollidable;
    t.GetCountPrimitivesFromPrimTag = GetCountPrimitivesFromPrimTag;
    t.GetRBProperties = GetRBProperties;
    t.SetRBProperties = SetRBProperties;
    t.GetRBCenterOfMass = GetRBCenterOfMass;
    t.SetRBCenterOfMass = SetRBCenterOfMass;
    t.ApplyForceToRB = ApplyForceToRB;
    t.ApplyPointForceToRB = ApplyPointForceToRB;
    t.ApplyImpulseToRB = ApplyImpulseToRB;
    t.ApplyPointImpulseToRB = ApplyPointImpulseToRB;
    t.ApplyTorqueToRB = ApplyTorqueToRB;
    t.SetRBLinearVelocity = SetRBLinearVelocity;
    t.GetRBLinearVelocity = GetRBLinearVelocity;
    t.SetRBAngularVelocity = SetRBAngularVelocity;
    t.GetRBAngularVelocity = GetRBAngularVelocity;
    t.RBForceActive = RBForceActive;
    t.RBForceInactive = RBForceInactive;
    t.SetRBRotation = SetRBRotation;
    t.GetRBRotation = GetRBRotation;
    // The unqualified name means the entry above, which takes a pointer and returns 0 or 1, not
    // the Tesmora function of the same name. The same holds for the other kind queries that share
    // a name.
    t.IsRigidBody = IsRigidBody;
    t.IsPhantom = IsPhantom;
    t.IsCharacterProxy = IsCharacterProxy;
    t.IsFixed = IsFixed;
    t.IsSuspended = IsSuspended;
    t.CRBIsActive = CRBIsActive;
    t.RegisterCollisionFilter = RegisterCollisionFilter;
    t.RegisterCollisionFilters = RegisterCollisionFilters;
    t.SetCollisionFilterInfo = SetCollisionFilterInfo;
    t.GetCollisionFilterInfo = GetCollisionFilterInfo;
    t.CastRay = CastRay;
    t.CastRayGetClosestHit = CastRayGetClosestHit;
    t.CastRayGetAllHits = CastRayGetAllHits;
    t.GetCollidableCount = GetCollidableCount;
    t.AddUnaryActionCB = AddUnaryActionCB;
    t.AddBinaryActionCB = AddBinaryActionCB;
    t.RemoveUnaryActionCB = RemoveUnaryActionCB;
    t.RemoveBinaryActionCB = RemoveBinaryActionCB;
}
