// A phantom over Bullet: a pair-caching ghost object without contact response on the primitive's shape,
// following its joint; every change of the ghost's overlap list passes through the phantom first (logic
// hears 57 when an object starts overlapping, and may refuse it, and 58 when it stops), and its contacts
// are computed only when a penetration query asks for them.
#pragma once

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <boost/scoped_ptr.hpp>

#include "Engine/Libraries/Tesmora/Bullet/Shape_Bullet.h"
#include "Engine/Libraries/Tesmora/Phantom.h"

namespace Tesmora
{
class Phantom_Bullet;

// The notification records of an overlap that starts (57: a listener sets the refusal word to refuse
// it) and ends (58: 1 when the ghost had listed the object). On the stack during the notification.
struct PhantomOverlapAdded_
{
    Actor* mpPhantom;
    Actor* mpOther;
    uint32_t* mpRefused;
};
struct PhantomOverlapRemoved_
{
    Actor* mpPhantom;
    Actor* mpOther;
    uint32_t muiWasOverlapping;
};
static_assert(sizeof(PhantomOverlapAdded_) == 12 && sizeof(PhantomOverlapRemoved_) == 12, "three words each");

constexpr uint32_t kTesmoraPhantomOverlapBegins = 57;
constexpr uint32_t kTesmoraPhantomOverlapEnds = 58;

class ExtendedGhostObject : public btPairCachingGhostObject
{
public:
    explicit ExtendedGhostObject(Phantom_Bullet& owner) : mrOwner(owner) {}
    // Only an object the phantom accepts enters the overlap list and the ghost's own pair cache.
    void addOverlappingObjectInternal(btBroadphaseProxy* other, btBroadphaseProxy* self) override;
    void removeOverlappingObjectInternal(btBroadphaseProxy* other, btDispatcher* dispatcher,
                                         btBroadphaseProxy* self) override;

private:
    Phantom_Bullet& mrOwner;
};

class Phantom_Bullet : public Phantom
{
public:
    // Shape, ghost (asleep, flags 4 only) at the joint; in no world. Null (with a message) when the
    // primitive has no transform or no shape can be built for it.
    static Phantom_Bullet* Create(boost::shared_ptr<CollisionPrimitive> primitive);
    // The shape, then the ghost; it must have left its world.
    ~Phantom_Bullet() override;

    void GetTransform(DTMatrix& out) const override;
    void GetAABB(const DTMatrix& m, EGAABox& box, float margin) const override;
    // Only the position changes; the ghost wakes.
    void SetPosition(const DTVector3d& position, float unused) override;
    // The shape's origin is swept from the request's start to its end with the actor's rotation; the
    // phantom itself is never hit. Penetrations at the start position (when asked) pass the same tests.
    void LinearCastGetAllHits(const TesmoraLinearCastCinfo_& cast, const TesmoraActorFilter_* filter,
                              TesmoraLinearCastResult_* hits, unsigned long& hitCount,
                              TesmoraLinearCastResult_* startContacts, unsigned long& startCount) override;
    void LinearCastGetClosestHit(const TesmoraLinearCastCinfo_& cast, const TesmoraActorFilter_* filter,
                                 TesmoraLinearCastResult_& hit, TesmoraLinearCastResult_* startContacts,
                                 unsigned long& startCount) override;
    // Writes nothing: no closest-penetration query in this system.
    void GetClosestPenetration(TesmoraLinearCastResult_& out, const TesmoraActorFilter_* filter) override;
    // Contact points with the listed objects (count: capacity in, number written out); the closest form
    // keeps one record of least distance per manifold.
    void GetPenetrations(TesmoraLinearCastResult_* out, unsigned long& count,
                         const TesmoraActorFilter_* filter) override;
    void GetClosestPenetrations(TesmoraLinearCastResult_* out, unsigned long& count,
                                const TesmoraActorFilter_* filter) override;
    bool DoGetPenetrations(TesmoraLinearCastResult_* out, unsigned long& count, bool closestOnly,
                           const TesmoraActorFilter_* filter, const btCollisionWorld::ConvexResultCallback* callback);

    // The ghost's pair callbacks: false refuses the object (a listener of 57 set the refusal word).
    bool ValidateCollisionObjectAdded(btCollisionObject* other);
    void NotifyCollisionObjectRemoved(btCollisionObject* other, bool wasOverlapping);

    ExtendedGhostObject* GetSpecificGhost() const { return mpGhost.get(); }

protected:
    void SpecificAddToWorld(World& world) override;
    void SpecificRemoveFromWorld(World& world) override;
    void DoSetTransform(const DTMatrix& m) override;

private:
    Phantom_Bullet(boost::shared_ptr<CollisionPrimitive> primitive, IShape_Bullet* shape);
    void Wake();
    void ActorTransform(btTransform& out) const;
    bool SweepFromTo(const TesmoraLinearCastCinfo_& cast, btCollisionWorld::ConvexResultCallback& collector);

    btTransform moOffset;
    btTransform moInverseOffset;
    boost::scoped_ptr<ExtendedGhostObject> mpGhost;
    boost::scoped_ptr<IShape_Bullet> mpShape;
};

}  // namespace Tesmora
