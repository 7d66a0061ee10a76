/*
 * Runs a Bullet dynamics world as the engine's physics world and routes Bullet's contact decisions
 * to the engine's actors. Pairs from the broad phase pass through a near callback, then the narrow
 * phase, where each new point can be refused or reported by static hooks. Those hooks have no
 * world of their own: they work from the collision objects, reaching actors through them and the
 * filter through an actor's world. Pair cache and dispatcher come from outside, so what the
 * constructor installs in the cache is taken out again by the destructor. Ray casts and steps go
 * straight to Bullet, with results converted to engine types.
 */
#include "Engine/Libraries/Tesmora/Bullet/World_Bullet.h"

#include <vector>

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>

#include "Engine/Libraries/Tesmora/ActorUtils.h"
#include "Engine/Libraries/Tesmora/Bullet/BulletConversions.h"
#include "Engine/Libraries/Tesmora/Bullet/CastCollectors_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/CharacterProxyContacts_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/CollisionDispatcher_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/CollisionFilter_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/ManifoldResult_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/RigidBody_Bullet.h"
#include "Engine/Libraries/Tesmora/CharacterProxy.h"
#include "Engine/Libraries/Tesmora/StaticCollision.h"
#include "Libraries/Base/Debug/DTPrintf.h"

namespace Tesmora
{

namespace
{
// Tells a phantom from a character proxy's ghost by flags alone. The flags are read on every call,
// so changing them on a live ghost alters its treatment from the next near phase on.
bool IsPlainGhost(const btCollisionObject* object)
{
    return object->getInternalType() == btCollisionObject::CO_GHOST_OBJECT &&
           (object->getCollisionFlags() & btCollisionObject::CF_CHARACTER_OBJECT) == 0;
}

// A character proxy's ghost carries the character flag: only then is its actor looked at.
CharacterProxyContacts_Bullet* ProxyContacts(const btCollisionObject* object)
{
    if ((object->getCollisionFlags() & btCollisionObject::CF_CHARACTER_OBJECT) == 0)
        return nullptr;
    Actor* actor = ActorOf(object);
    return actor != nullptr && IsCharacterProxy(*actor) ? dynamic_cast<CharacterProxyContacts_Bullet*>(actor)
                                                        : nullptr;
}

// An index of -1 stands for a whole object, as NarrowPhaseNearCallback sets it. Any other index on
// a static object is only a candidate, because children of compound shapes carry indices too;
// PotentialContactCallback therefore still checks the actor's kind.
bool MayBeStaticTriangle(const btCollisionObject* object1, int index1)
{
    return index1 != -1 && (object1->getCollisionFlags() & btCollisionObject::CF_STATIC_OBJECT) != 0;
}

}  // namespace

// Until logic sets its own values, mfSolverTau holds the fixed sub-step length and
// muiSolverIterations the sub-step limit; DoStep passes them to Bullet in those roles.
World_Bullet::World_Bullet(btCollisionDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                           btConstraintSolver* solver, btCollisionConfiguration* configuration)
    : mpWorld(new btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration)),
      mfSolverTau(DEFAULT_SUBSTEP),
      muiSolverIterations(DEFAULT_MAX_SUBSTEPS)
{
    // Both hooks are global function pointers, so they serve every world in the process and must
    // be static functions.
    gPotentialContactCallback = &World_Bullet::PotentialContactCallback;
    gContactAddedCallback = &World_Bullet::ContactAddedCallback;
    // Without this callback Bullet would not enter overlaps into the ghosts' own lists. The cache
    // keeps a plain pointer to a member of this world, which is why the destructor has to clear
    // it.
    broadphase->getOverlappingPairCache()->setInternalGhostPairCallback(&moGhostPairCallback);
    dispatcher->setNearCallback(&World_Bullet::customNearCallback);
}

World_Bullet::~World_Bullet()
{
    // Actors left in the world would otherwise lead back to it once it is gone.
    std::vector<Actor*> remaining;
    // Actors are gathered first and removed in a second loop, since a removal during this walk
    // could shift the array under the index.
    const btCollisionObjectArray& objects = mpWorld->getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i)
    {
        if (Actor* actor = ActorOf(objects[i]))
        {
            if (actor->GetWorld() == this)
                remaining.push_back(actor);
        }
    }
    for (Actor* actor : remaining)
        actor->RemoveFromWorld();
    // This cache belongs to the broad phase handed to the constructor and can outlive the world,
    // so no pointer to the world's callbacks may stay in it.
    btOverlappingPairCache* pairs = mpWorld->getBroadphase()->getOverlappingPairCache();
    pairs->setInternalGhostPairCallback(nullptr);
    if (GetCollisionFilter() != nullptr)
        pairs->setOverlapFilterCallback(nullptr);
}

void World_Bullet::SetGravity(const DTVector3d& gravity)
{
    // Bullet also passes the new gravity to active bodies already in the world; sleeping ones are
    // skipped.
    mpWorld->setGravity(btVector3(gravity.x, gravity.y, gravity.z));
}

DTVector3d World_Bullet::GetGravity() const
{
    const btVector3 g = mpWorld->getGravity();
    return DTVector3d(g.x(), g.y(), g.z());
}

void World_Bullet::AddPhantom(btPairCachingGhostObject* ghost)
{
    // The filter goes in before the ghost is added, because entering the broad phase can create
    // pairs at once. The cast is valid since CreateCollisionFilter makes this very type, and a
    // null filter stays null, leaving Bullet's group and mask test. The ghost gets the filter that
    // exists at this moment.
    ghost->getOverlappingPairCache()->setOverlapFilterCallback(
        static_cast<CollisionFilter_Bullet*>(GetCollisionFilter()));
    mpWorld->addCollisionObject(ghost, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
}

void World_Bullet::DispatchAllCollisionPairs(btHashedOverlappingPairCache* pairs)
{
    // The near callback now set on the dispatcher decides what happens to each pair. A plain
    // phantom's pairs yield contacts here only after ActivatePhantomNarrowPhase(true).
    btDispatcher* dispatcher = mpWorld->getDispatcher();
    dispatcher->dispatchAllCollisionPairs(pairs, mpWorld->getDispatchInfo(), dispatcher);
}

void World_Bullet::ActivatePhantomNarrowPhase(bool on)
{
    // The setting lives in the dispatcher and lasts until the next call, so a caller that turns it
    // on must turn it off again before normal steps resume.
    static_cast<btCollisionDispatcher*>(mpWorld->getDispatcher())
        ->setNearCallback(on ? &World_Bullet::NarrowPhaseNearCallback : &World_Bullet::customNearCallback);
}

CollisionFilter* World_Bullet::CreateCollisionFilter()
{
    CollisionFilter_Bullet* filter = new CollisionFilter_Bullet();
    mpWorld->getBroadphase()->getOverlappingPairCache()->setOverlapFilterCallback(filter);
    return filter;
}

void World_Bullet::DoStep(const StepInfo& step)
{
    // With a tau of 1/60 and a limit of 4, a delta of 0.04 s runs two sub-steps and carries about
    // 0.0067 s. A delta of 0.2 s is worth twelve; four run and Bullet drops the other eight. A
    // limit of 0 makes Bullet take the whole delta as one variable step.
    mpWorld->stepSimulation(step.mfDeltaTime, static_cast<int>(muiSolverIterations), mfSolverTau);
}

void World_Bullet::StepDebug(const StepInfo&)
{
    mpWorld->debugDrawWorld();
}

bool World_Bullet::DoCastRayGetClosestHit(const DTVector3d& from, const DTVector3d& to, unsigned long rayInfo,
                                          const TesmoraActorFilter_* filter, TesmoraRayCastResult_& out)
{
    ClosestRayCollector collector(*this, rayInfo, ToBullet(from), ToBullet(to), filter);
    mpWorld->rayTest(collector.m_rayFromWorld, collector.m_rayToWorld, collector);
    // The flag is written on a miss as well; the other fields of the result are filled by Convert
    // after a hit only.
    out.muiHit = collector.m_collisionObject != nullptr ? 1u : 0u;
    if (out.muiHit == 0)
        return false;
    Convert(collector, out);
    return true;
}

bool World_Bullet::DoCastRayGetAllHits(const DTVector3d& from, const DTVector3d& to, unsigned long rayInfo,
                                       const TesmoraActorFilter_* filter, TesmoraRayCastResult_* out,
                                       unsigned long& count)
{
    AllRayCollector collector(*this, rayInfo, filter);
    mpWorld->rayTest(ToBullet(from), ToBullet(to), collector);
    // Returning before Convert leaves both the array and the count as the caller passed them.
    if (collector.m_collisionObject == nullptr)
        return false;
    Convert(collector, out, count);
    return true;
}

// Mirrors the conditions under which PotentialContactCallback asks anyone, so the two must change
// together. It may answer true needlessly, for example for a flagged ghost without an actor, which
// costs only a call; a wrong false would skip a veto.
bool World_Bullet::MayVetoContact(const btCollisionObject* object0, const btCollisionObject* object1,
                                  int index1)
{
    const int character = btCollisionObject::CF_CHARACTER_OBJECT;
    return MayBeStaticTriangle(object1, index1) || (object0->getCollisionFlags() & character) != 0 ||
           (object1->getCollisionFlags() & character) != 0;
}

bool World_Bullet::PotentialContactCallback(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0,
                                            int, int, const btCollisionObjectWrapper* wrap1, int, int index1)
{
    const btCollisionObject* object0 = wrap0->getCollisionObject();
    const btCollisionObject* object1 = wrap1->getCollisionObject();
    Actor* actor1 = MayBeStaticTriangle(object1, index1) ? ActorOf(object1) : nullptr;
    // The filter is found through the static actor's world, so an actor outside any world is not
    // filtered.
    if (actor1 != nullptr && IsStaticCollision(*actor1) && actor1->GetWorld() != nullptr)
    {
        const CollisionFilter* filter = actor1->GetWorld()->GetCollisionFilter();
        const CollisionPrimitiveActor* colliding = CastToCollisionPrimitiveActor(ActorOf(object0));
        if (filter != nullptr && colliding != nullptr)
        {
            // A triangle without an attribute record cannot be shown to logic: it collides, as it would
            // in a world without filters.
            const EnvPrimAttribs_* attributes =
                static_cast<StaticCollision*>(actor1)->GetAttributes(static_cast<unsigned long>(index1));
            if (attributes != nullptr &&
                !filter->ShapeCollectionFilter(colliding->GetCollisionFilterInfo(), *attributes))
                return false;
        }
    }
    // The last argument tells the proxy whether it is the first object of the pair. If both
    // objects are characters both are asked, but a refusal by the first ends the matter before the
    // second hears of it.
    if (CharacterProxyContacts_Bullet* proxy = ProxyContacts(object0))
    {
        if (!proxy->RaiseProcessConstraintsCallback(object1, point, true))
            return false;
    }
    if (CharacterProxyContacts_Bullet* proxy = ProxyContacts(object1))
    {
        if (!proxy->RaiseProcessConstraintsCallback(object0, point, false))
            return false;
    }
    return true;
}

bool World_Bullet::ContactAddedCallback(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int,
                                        int, const btCollisionObjectWrapper* wrap1, int, int)
{
    const btCollisionObject* object0 = wrap0->getCollisionObject();
    const btCollisionObject* object1 = wrap1->getCollisionObject();
    // Holds the answer of the last rigid body handled. If both sides are flagged rigid bodies, the
    // second side's answer replaces the first's; a proxy is told of the point but does not change
    // the answer.
    bool answer = true;
    const btCollisionObject* sides[2] = {object0, object1};
    for (int side = 0; side < 2; ++side)
    {
        const btCollisionObject* object = sides[side];
        // Each side is tested by itself, so a flag on one object does not bring in the other's
        // actor.
        if ((object->getCollisionFlags() & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK) == 0)
            continue;
        Actor* actor = ActorOf(object);
        if (actor == nullptr)
            continue;
        // Only the rigid-body backend makes Bullet rigid bodies with an actor; one that hears no contacts
        // would answer true and leave the point as it is.
        if (object->getInternalType() == btCollisionObject::CO_RIGID_BODY)
        {
            if (RigidBody_Bullet::HearsContacts(*object))
                answer =
                    static_cast<RigidBody_Bullet*>(actor)->RaiseContactAddedCallback(point, object0, object1);
            else
                answer = true;
        }
        else if (CharacterProxyContacts_Bullet* proxy = ProxyContacts(object))
            proxy->RaiseContactAddedCallback(side == 0 ? object1 : object0, point, side == 0);
    }
    return answer;
}

void World_Bullet::customNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                                      const btDispatcherInfo& info)
{
    const btCollisionObject* object0 = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    const btCollisionObject* object1 = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    // The pair is skipped but stays in the pair cache, so the ghost goes on listing the overlap.
    if (IsPlainGhost(object0) || IsPlainGhost(object1))
        return;
    NarrowPhaseNearCallback(pair, dispatcher, info);
}

void World_Bullet::NarrowPhaseNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                                           const btDispatcherInfo& info)
{
    btCollisionObject* object0 = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    btCollisionObject* object1 = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    if (!dispatcher.needsCollision(object0, object1))
        return;
    // The two -1 values mean no part and no index: the wrapper covers the whole object. Algorithms
    // for meshes and compounds supply indices later, and MayBeStaticTriangle relies on that
    // difference.
    btCollisionObjectWrapper wrap0(nullptr, object0->getCollisionShape(), object0,
                                   object0->getWorldTransform(), -1, -1);
    btCollisionObjectWrapper wrap1(nullptr, object1->getCollisionShape(), object1,
                                   object1->getWorldTransform(), -1, -1);
    // The dispatcher keeps the pair's algorithm from step to step.
    if (pair.m_algorithm == nullptr)
        pair.m_algorithm = dispatcher.findAlgorithm(&wrap0, &wrap1, nullptr, BT_CONTACT_POINT_ALGORITHMS);
    if (pair.m_algorithm == nullptr)
        return;
    // The engine's result type takes the place of Bullet's own, so that points found by the
    // algorithm go through the engine's point creation.
    ManifoldResult_Bullet result(&wrap0, &wrap1);
    if (info.m_dispatchFunc == btDispatcherInfo::DISPATCH_DISCRETE)
    {
        pair.m_algorithm->processCollision(&wrap0, &wrap1, info, &result);
    }
    else
    {
        // Continuous dispatch adds no step of its own here but keeps the earliest impact over all
        // pairs: with 1.0 stored, a pair giving 0.4 lowers it to 0.4, and a later 0.7 leaves it
        // there.
        const btScalar toi = pair.m_algorithm->calculateTimeOfImpact(object0, object1, info, &result);
        if (info.m_timeOfImpact > toi)
            info.m_timeOfImpact = toi;
    }
}

}  // namespace Tesmora
