/*
 * Ties a Bullet ghost object to an engine actor and answers overlap, sweep and penetration queries
 * with it. The ghost stands at the actor's transform combined with the primitive's offset, so
 * setters apply the offset and getters undo it. Overlap changes go from the ghost to its owner,
 * which notifies the contact listener before Bullet's own lists change. A cast sweeps the shape
 * through the world, then may lend its collector as an extra filter to the penetration query,
 * which runs the narrow phase on the ghost's cached pairs and reads their manifolds.
 */
#include "Engine/Libraries/Tesmora/Bullet/Phantom_Bullet.h"

#include <cfloat>

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/CollisionShapes/btConvexShape.h>

#include "Engine/Libraries/Tesmora/Bullet/BulletConversions.h"
#include "Engine/Libraries/Tesmora/Bullet/CastCollectors_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/CollisionDispatcher_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/World_Bullet.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTPrintf.h"

namespace Tesmora
{

namespace
{
DTVector3d ToEngine(const btVector3& v)
{
    return DTVector3d(v.x(), v.y(), v.z());
}

// A contact point as logic sees it: from the manifold as Bullet stores it, on its second object.
TesmoraLinearCastResult_ Record(const btCollisionObject* other, const btManifoldPoint& point)
{
    TesmoraLinearCastResult_ r;
    r.mpActor = ActorOf(other);
    // The cast turns an index of -1 into 0xFFFFFFFF.
    r.muiTriangle = static_cast<uint32_t>(point.m_index1);
    r.mPoint = ToEngine(point.getPositionWorldOnB());
    r.mNormal = ToEngine(point.m_normalWorldOnB);
    // Bullet's distance is negative when the objects penetrate.
    r.mfValue = point.getDistance();
    return r;
}

bool Passes(const btCollisionObject* other, const TesmoraActorFilter_* filter,
            const btCollisionWorld::ConvexResultCallback* callback)
{
    // An object without an actor skips the engine filter, but the callback can still reject it. A
    // filter function that returns 0 rejects the object.
    Actor* actor = ActorOf(other);
    if (filter != nullptr && filter->mpfnFilter != nullptr && actor != nullptr &&
        filter->mpfnFilter(filter->muiContext, actor, const_cast<TesmoraActorFilter_*>(filter)) == 0)
        return false;
    return callback == nullptr || callback->needsCollision(const_cast<btBroadphaseProxy*>(other->getBroadphaseHandle()));
}
}  // namespace

void ExtendedGhostObject::addOverlappingObjectInternal(btBroadphaseProxy* other, btBroadphaseProxy* self)
{
    if (mrOwner.ValidateCollisionObjectAdded(static_cast<btCollisionObject*>(other->m_clientObject)))
        btPairCachingGhostObject::addOverlappingObjectInternal(other, self);
}

void ExtendedGhostObject::removeOverlappingObjectInternal(btBroadphaseProxy* other, btDispatcher* dispatcher,
                                                          btBroadphaseProxy* self)
{
    btCollisionObject* object = static_cast<btCollisionObject*>(other->m_clientObject);
    // The list has to be searched before the base call takes the object out. findLinearSearch
    // returns the list's size when nothing matches, so with three objects listed a missing one
    // gives 3 < 3, false; that is what a refused object reports.
    mrOwner.NotifyCollisionObjectRemoved(object, m_overlappingObjects.findLinearSearch(object) <
                                                     m_overlappingObjects.size());
    btPairCachingGhostObject::removeOverlappingObjectInternal(other, dispatcher, self);
}

Phantom_Bullet* Phantom_Bullet::Create(boost::shared_ptr<CollisionPrimitive> primitive)
{
    // The constructor reads the joint's matrix and the shape without checking either, so both are
    // settled before it runs.
    if (primitive->GetJoint() == nullptr)
    {
        DTPrintf("phantom: its collision primitive has no transform: not built\n");
        return nullptr;
    }
    IShape_Bullet* shape = CreateShape(*primitive, 0.0f);
    if (shape == nullptr)
    {
        DTPrintf("phantom: no shape could be built for its collision primitive: not built\n");
        return nullptr;
    }
    // The phantom takes ownership of the shape; the caller receives the phantom.
    return new Phantom_Bullet(primitive, shape);
}

Phantom_Bullet::Phantom_Bullet(boost::shared_ptr<CollisionPrimitive> primitive, IShape_Bullet* shape)
    : Phantom(primitive), mpShape(shape)
{
    // The ghost and both offsets must exist before DoSetTransform, which writes through them.
    mpGhost.reset(new ExtendedGhostObject(*this));
    mpGhost->setCollisionShape(mpShape->GetSpecificShape());
    GetPrimitiveOffset(*primitive, moOffset);
    moInverseOffset = InverseOffset(moOffset);
    DoSetTransform(primitive->GetJoint()->GetWorldMatrix());
    // This replaces the whole flag word, including the static flag that Bullet sets on a new
    // collision object. With that flag left in, activate(false) in Wake would do nothing.
    mpGhost->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE);
    // Comes after DoSetTransform, because its call to Wake would end the sleep again.
    mpGhost->setActivationState(ISLAND_SLEEPING);
    BindEngineObject(*mpGhost, this);
}

Phantom_Bullet::~Phantom_Bullet()
{
    // The ghost holds only a bare pointer to the shape, so nothing may use the ghost between these
    // two resets.
    mpShape.reset();
    mpGhost.reset();
}

void Phantom_Bullet::Wake()
{
    const int state = mpGhost->getActivationState();
    if (state == ISLAND_SLEEPING || state == DISABLE_SIMULATION)
        mpGhost->activate(false);
}

void Phantom_Bullet::ActorTransform(btTransform& out) const
{
    // Takes the primitive's offset back out of the ghost's transform, the reverse of what
    // DoSetTransform does.
    AddShapeTransform(mpGhost->getWorldTransform(), out, moInverseOffset);
}

void Phantom_Bullet::DoSetTransform(const DTMatrix& m)
{
    btTransform t;
    Convert(m, t);
    // Input and output are the same object here and in SetPosition, so AddShapeTransform has to
    // keep working in place.
    AddShapeTransform(t, t, moOffset);
    // Bullet's setWorldTransform does not itself refresh the object's broadphase box, so moving
    // the ghost does not change its overlap list at this point.
    mpGhost->setWorldTransform(t);
    Wake();
}

void Phantom_Bullet::GetTransform(DTMatrix& out) const
{
    btTransform actor;
    ActorTransform(actor);
    Convert(actor, out);
}

void Phantom_Bullet::GetAABB(const DTMatrix& m, EGAABox& box, float) const
{
    // The box is computed from the matrix passed in, not from where the ghost stands, and the last
    // argument is ignored.
    GetShapeAABB(*mpGhost->getCollisionShape(), m, box);
}

void Phantom_Bullet::SetPosition(const DTVector3d& position, float)
{
    btTransform actor;
    // The new position is the actor's, not the shape's. The offset is therefore removed first and
    // applied again afterwards, which also keeps the rotation.
    ActorTransform(actor);
    actor.setOrigin(ToBullet(position));
    AddShapeTransform(actor, actor, moOffset);
    mpGhost->setWorldTransform(actor);
    Wake();
}

void Phantom_Bullet::SpecificAddToWorld(World& world)
{
    // The cast is unchecked: a phantom of this class may only be added to a World_Bullet. The
    // world gets a plain pointer, and the ghost stays owned by the phantom.
    static_cast<World_Bullet&>(world).AddPhantom(mpGhost.get());
}

void Phantom_Bullet::SpecificRemoveFromWorld(World& world)
{
    static_cast<World_Bullet&>(world).RemovePhantom(mpGhost.get());
}

bool Phantom_Bullet::ValidateCollisionObjectAdded(btCollisionObject* other)
{
    ContactListener* listener = GetContactListener();
    // With no listener registered for the event, every object is accepted.
    if (listener == nullptr || !listener->IsRegistered(kTesmoraPhantomOverlapBegins))
        return true;
    // The listener writes its refusal through a pointer to this local, so the answer must be in
    // place by the time Notify returns. Any nonzero value refuses.
    uint32_t refused = 0;
    PhantomOverlapAdded_ record = {this, ActorOf(other), &refused};
    listener->Notify(kTesmoraPhantomOverlapBegins, &record);
    return refused == 0;
}

void Phantom_Bullet::NotifyCollisionObjectRemoved(btCollisionObject* other, bool wasOverlapping)
{
    ContactListener* listener = GetContactListener();
    if (listener == nullptr || !listener->IsRegistered(kTesmoraPhantomOverlapEnds))
        return;
    PhantomOverlapRemoved_ record = {this, ActorOf(other), wasOverlapping ? 1u : 0u};
    listener->Notify(kTesmoraPhantomOverlapEnds, &record);
}

bool Phantom_Bullet::SweepFromTo(const TesmoraLinearCastCinfo_& cast, btCollisionWorld::ConvexResultCallback& collector)
{
    World_Bullet* world = static_cast<World_Bullet*>(GetWorld());
    const btConvexShape* shape = static_cast<const btConvexShape*>(mpShape->GetSpecificShape());
    // Bullet can sweep only convex shapes. For others the callers see false and report no hits.
    if (world == nullptr || !shape->isConvex())
        return false;
    btTransform actor, from, to;
    ActorTransform(actor);
    // Start and end share one rotation, so the sweep is a pure translation.
    from.setBasis(actor.getBasis());
    to.setBasis(actor.getBasis());
    from.setOrigin(ToBullet(cast.mStart));
    to.setOrigin(ToBullet(cast.mEnd));
    world->ConvexSweepTest(shape, from, to, collector, 0.0f);
    return true;
}

void Phantom_Bullet::LinearCastGetAllHits(const TesmoraLinearCastCinfo_& cast, const TesmoraActorFilter_* filter,
                                          TesmoraLinearCastResult_* hits, unsigned long& hitCount,
                                          TesmoraLinearCastResult_* startContacts, unsigned long& startCount)
{
    // The collector's constructor needs a world to refer to, so this test has to come first.
    if (GetWorld() == nullptr)
    {
        hitCount = 0;
        startCount = 0;
        return;
    }
    AllRayShapeCollector collector(*GetWorld(), ToBullet(cast.mStart), ToBullet(cast.mEnd), *this, filter);
    if (SweepFromTo(cast, collector))
        Convert(collector, hits, hitCount);
    else
        hitCount = 0;
    // These contacts are taken with the ghost where it stands now; cast.mStart plays no part in
    // them. The collector is passed on so that its needsCollision test applies here too. On entry
    // startCount is the capacity of startContacts.
    if (startContacts != nullptr)
        DoGetPenetrations(startContacts, startCount, false, filter, &collector);
    else
        startCount = 0;
}

void Phantom_Bullet::LinearCastGetClosestHit(const TesmoraLinearCastCinfo_& cast, const TesmoraActorFilter_* filter,
                                             TesmoraLinearCastResult_& hit, TesmoraLinearCastResult_* startContacts,
                                             unsigned long& startCount)
{
    if (GetWorld() == nullptr)
    {
        startCount = 0;
        return;
    }
    ClosestRayShapeCollector collector(*GetWorld(), ToBullet(cast.mStart), ToBullet(cast.mEnd), *this, filter);
    // On a miss, or without a world, hit keeps whatever the caller had in it, so a caller must
    // prefill it to recognise a miss.
    if (SweepFromTo(cast, collector) && collector.hasHit())
        Convert(collector, hit);
    if (startContacts != nullptr)
        DoGetPenetrations(startContacts, startCount, true, filter, &collector);
    else
        startCount = 0;
}

void Phantom_Bullet::GetClosestPenetration(TesmoraLinearCastResult_&, const TesmoraActorFilter_*) {}

void Phantom_Bullet::GetPenetrations(TesmoraLinearCastResult_* out, unsigned long& count,
                                     const TesmoraActorFilter_* filter)
{
    DoGetPenetrations(out, count, false, filter, nullptr);
}

void Phantom_Bullet::GetClosestPenetrations(TesmoraLinearCastResult_* out, unsigned long& count,
                                            const TesmoraActorFilter_* filter)
{
    DoGetPenetrations(out, count, true, filter, nullptr);
}

bool Phantom_Bullet::DoGetPenetrations(TesmoraLinearCastResult_* out, unsigned long& count, bool closestOnly,
                                       const TesmoraActorFilter_* filter,
                                       const btCollisionWorld::ConvexResultCallback* callback)
{
    World_Bullet* world = static_cast<World_Bullet*>(GetWorld());
    // The count is both input and output, so the capacity is saved before anything is written. A
    // null buffer counts as capacity 0 and yields no records. With room for 4 and two pairs of 3
    // passing points, the result is 3 and 1; a full buffer may therefore be a truncated one.
    const unsigned long capacity = out != nullptr ? count : 0;
    unsigned long n = 0;
    if (world != nullptr && capacity != 0)
    {
        // The switch must go off again right after the dispatch; an early exit between the two
        // calls would leave it on for later dispatches.
        world->ActivatePhantomNarrowPhase(true);
        // Has to run before the pairs are read, since it brings their algorithms and manifolds up
        // to date.
        world->DispatchAllCollisionPairs(mpGhost->getOverlappingPairCache());
        world->ActivatePhantomNarrowPhase(false);
        btBroadphasePairArray& pairs = mpGhost->getOverlappingPairCache()->getOverlappingPairArray();
        btManifoldArray manifolds;
        for (int p = 0; p < pairs.size() && n < capacity; ++p)
        {
            const btBroadphasePair& pair = pairs[p];
            const btCollisionObject* a = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
            const btCollisionObject* b = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
            // Bullet orders the proxies of a pair by its own ids, so the ghost can be on either
            // side.
            const btCollisionObject* other = a == mpGhost.get() ? b : a;
            // A pair for which the dispatch created no algorithm has no contacts to read.
            if (pair.m_algorithm == nullptr)
                continue;
            // getAllContactManifolds appends to the array. Without the reset, manifolds of earlier
            // pairs would be read again and credited to this object.
            manifolds.resize(0);
            pair.m_algorithm->getAllContactManifolds(manifolds);
            TesmoraLinearCastResult_ closest = {};
            float least = FLT_MAX;
            bool any = false;
            for (int m = 0; m < manifolds.size() && n < capacity; ++m)
            {
                const btPersistentManifold& manifold = *manifolds[m];
                for (int k = 0; k < manifold.getNumContacts() && n < capacity; ++k)
                {
                    const btManifoldPoint& point = manifold.getContactPoint(k);
                    if (!closestOnly)
                    {
                        // The filter is asked once for each contact point, so its function can be
                        // called several times for one actor.
                        if (Passes(other, filter, callback))
                            out[n++] = Record(other, point);
                    }
                    else if (!any || point.getDistance() < least)
                    {
                        // Least means deepest: -0.05 replaces -0.01.
                        least = point.getDistance();
                        closest = Record(other, point);
                        any = true;
                    }
                }
                if (closestOnly && manifold.getNumContacts() > 0 && n < capacity && Passes(other, filter, callback))
                    out[n++] = closest;
            }
        }
    }
    // Written on every path, so without a world the caller gets 0 and false.
    count = n;
    return n != 0;
}

}  // namespace Tesmora
