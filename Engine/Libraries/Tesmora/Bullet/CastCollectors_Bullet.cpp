/*
 * Collects what rays and swept shapes hit in a Bullet world and turns the hits into the engine's
 * result records. The collectors open Bullet's own group and mask test and leave the choice to a
 * CastFilter_Bullet: Accepts judges whole objects, and AcceptsTriangle judges single mesh
 * triangles from inside addSingleResult. The fraction that addSingleResult returns steers the rest
 * of the cast: the closest collectors return the nearest accepted one, the others return 1 so that
 * nothing is cut off. After the cast, the Convert overload for the collector fills the caller's
 * records.
 */
#include "Engine/Libraries/Tesmora/Bullet/CastCollectors_Bullet.h"

#include <BulletCollision/CollisionShapes/btCollisionShape.h>

#include "Engine/Libraries/Tesmora/ActorUtils.h"
#include "Engine/Libraries/Tesmora/Bullet/CollisionDispatcher_Bullet.h"
#include "Engine/Libraries/Tesmora/CollisionFilter.h"
#include "Engine/Libraries/Tesmora/StaticCollision.h"
#include "Engine/Libraries/Tesmora/World.h"

namespace Tesmora
{

namespace
{
DTVector3d ToEngine(const btVector3& v)
{
    return DTVector3d(v.x(), v.y(), v.z());
}

// Bullet's collision-filter group 1 and every mask bit: its own test is replaced by needsCollision.
template <class Callback>
void UseEngineFilters(Callback& callback)
{
    callback.m_collisionFilterGroup = btBroadphaseProxy::DefaultFilter;
    callback.m_collisionFilterMask = btBroadphaseProxy::AllFilter;
}
}  // namespace

// Asks in turn whether the object is the skipped actor, whether logic's callback refuses it (a
// return of 0) and what the world's filter says. An object without an actor passes, since there is
// nothing to show to either filter.
bool CastFilter_Bullet::Accepts(const btBroadphaseProxy* proxy) const
{
    const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    Actor* actor = ActorOf(object);
    if (actor != nullptr && actor == mpSkipped)
        return false;
    if (actor != nullptr && mpFilter != nullptr && mpFilter->mpfnFilter != nullptr &&
        mpFilter->mpfnFilter(mpFilter->muiContext, actor, const_cast<TesmoraActorFilter_*>(mpFilter)) == 0)
        return false;
    const CollisionFilter* filter = mrWorld.GetCollisionFilter();
    if (filter == nullptr || actor == nullptr)
        return true;
    return filter->RayActorFilter(muiFilterInfo, *actor);
}

bool CastFilter_Bullet::AcceptsTriangle(const btCollisionObject* object, int triangle) const
{
    // Only triangles of static objects are filtered one by one. A negative index means that no
    // mesh triangle was hit, and the object as a whole was already judged by Accepts.
    if (triangle < 0 || (object->getCollisionFlags() & btCollisionObject::CF_STATIC_OBJECT) == 0)
        return true;
    Actor* actor = ActorOf(object);
    // The kind test guards the static_cast below, and the world test guards the filter lookup,
    // which goes through the actor's own world.
    if (actor == nullptr || !IsStaticCollision(*actor) || actor->GetWorld() == nullptr)
        return true;
    const CollisionFilter* filter = actor->GetWorld()->GetCollisionFilter();
    if (filter == nullptr)
        return true;
    // A triangle without an attribute record cannot be shown to logic: it is hit, as without filters.
    const EnvPrimAttribs_* attributes =
        static_cast<StaticCollision*>(actor)->GetAttributes(static_cast<unsigned long>(triangle));
    return attributes == nullptr || filter->RayShapeCollectionFilter(muiFilterInfo, *attributes);
}

// Gives the index of the mesh triangle that was hit, or -1 for any other shape; AcceptsTriangle
// lets -1 pass.
int TriangleOf(const btCollisionObject* object, const btCollisionWorld::LocalShapeInfo* info)
{
    // Bullet also names the child of a compound here: only a mesh's triangle counts.
    if (info == nullptr || object == nullptr || !object->getCollisionShape()->isConcave())
        return -1;
    return info->m_triangleIndex;
}

ClosestRayCollector::ClosestRayCollector(World& world, unsigned long filterInfo, const btVector3& from,
                                         const btVector3& to, const TesmoraActorFilter_* filter)
    : ClosestRayResultCallback(from, to),
      mfClosestFraction(1.0f),
      miTriangle(-1),
      moFilter(world, filterInfo, filter, nullptr)
{
    UseEngineFilters(*this);
}

btScalar ClosestRayCollector::addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace)
{
    const int triangle = TriangleOf(result.m_collisionObject, result.m_localShapeInfo);
    // A refused triangle must not shorten the ray. With an accepted hit at 0.5 and a refused one
    // at 0.3, the return is 0.5, so a triangle at 0.4 can still be found.
    if (!moFilter.AcceptsTriangle(result.m_collisionObject, triangle))
        return mfClosestFraction;
    // Bullet cuts the ray at m_closestHitFraction, so it is written only for accepted hits. The
    // hit fields below then belong to the nearest hit so far.
    m_closestHitFraction = result.m_hitFraction;
    mfClosestFraction = result.m_hitFraction;
    m_collisionObject = result.m_collisionObject;
    // A normal in the object's own space needs only the rotation; adding the object's position
    // would bend a direction.
    m_hitNormalWorld = normalInWorldSpace
                           ? result.m_hitNormalLocal
                           : m_collisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
    m_hitPointWorld.setInterpolate3(m_rayFromWorld, m_rayToWorld, result.m_hitFraction);
    miTriangle = triangle;
    return result.m_hitFraction;
}

AllRayCollector::AllRayCollector(World& world, unsigned long filterInfo, const TesmoraActorFilter_* filter)
    : mfClosestFraction(1.0f), moHits(0), moFilter(world, filterInfo, filter, nullptr)
{
    UseEngineFilters(*this);
}

btScalar AllRayCollector::addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace)
{
    const int triangle = TriangleOf(result.m_collisionObject, result.m_localShapeInfo);
    // Returning 1 for refused and accepted hits alike, and leaving the base's closest fraction
    // alone, keeps the ray at full length, so objects behind the first hit are still reported.
    if (!moFilter.AcceptsTriangle(result.m_collisionObject, triangle))
        return 1.0f;
    m_collisionObject = result.m_collisionObject;
    TesmoraRayCastResult_ hit;
    Convert(result, hit);
    // Convert has copied the normal as Bullet gave it, so one in the object's space is replaced
    // here by its rotated form.
    if (!normalInWorldSpace)
        hit.mNormal = ToEngine(m_collisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal);
    moHits.PushBack(hit);
    return 1.0f;
}

// The caster serves twice: its filter word is the one the sweep is judged by, and it is the actor
// to skip, without which the shape would hit its own body at the start.
ClosestRayShapeCollector::ClosestRayShapeCollector(World& world, const btVector3& from, const btVector3& to,
                                                   const Actor& caster, const TesmoraActorFilter_* filter)
    : ClosestConvexResultCallback(from, to),
      mfClosestFraction(1.0f),
      miTriangle(0),
      moFilter(world, caster.GetCollisionFilterInfo(), filter, &caster)
{
    UseEngineFilters(*this);
}

btScalar ClosestRayShapeCollector::addSingleResult(btCollisionWorld::LocalConvexResult& result,
                                                   bool normalInWorldSpace)
{
    const int triangle = TriangleOf(result.m_hitCollisionObject, result.m_localShapeInfo);
    // As with the closest ray, a refusal returns the old nearest fraction, so the sweep is not
    // shortened by something it may pass through.
    if (!moFilter.AcceptsTriangle(result.m_hitCollisionObject, triangle))
        return mfClosestFraction;
    m_closestHitFraction = result.m_hitFraction;
    mfClosestFraction = result.m_hitFraction;
    m_hitCollisionObject = result.m_hitCollisionObject;
    m_hitNormalWorld = normalInWorldSpace
                           ? result.m_hitNormalLocal
                           : m_hitCollisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
    m_hitPointWorld = result.m_hitPointLocal;
    // Sweeps report 0 when no mesh triangle was hit, so 0 can mean either the first triangle or
    // none. Rays differ and keep -1.
    miTriangle = triangle >= 0 ? triangle : 0;
    return result.m_hitFraction;
}

// The sweep's length is kept because Bullet reports only fractions of it, while the records carry
// a distance.
AllRayShapeCollector::AllRayShapeCollector(World& world, const btVector3& from, const btVector3& to,
                                           const Actor& caster, const TesmoraActorFilter_* filter)
    : mfClosestFraction(1.0f),
      mfLength((to - from).length()),
      moHits(0),
      moFilter(world, caster.GetCollisionFilterInfo(), filter, &caster)
{
    UseEngineFilters(*this);
}

btScalar AllRayShapeCollector::addSingleResult(btCollisionWorld::LocalConvexResult& result,
                                               bool normalInWorldSpace)
{
    const int triangle = TriangleOf(result.m_hitCollisionObject, result.m_localShapeInfo);
    if (!moFilter.AcceptsTriangle(result.m_hitCollisionObject, triangle))
        return 1.0f;
    TesmoraLinearCastResult_ hit;
    Convert(result, hit);
    // Replaces the 0 that Convert left. On a sweep of length 8, a hit at fraction 0.25 gets the
    // value 2.
    hit.mfValue = result.m_hitFraction * mfLength;
    if (!normalInWorldSpace)
    {
        const btMatrix3x3& basis = result.m_hitCollisionObject->getWorldTransform().getBasis();
        hit.mPoint = ToEngine(basis * result.m_hitPointLocal);
        hit.mNormal = ToEngine(basis * result.m_hitNormalLocal);
    }
    moHits.PushBack(hit);
    return 1.0f;
}

// Marks a hit without checking for one, so it may be called only when the collector has recorded a
// hit. A miTriangle of -1 becomes 0xFFFFFFFF, the same "no triangle" value that the single-result
// conversion writes.
void Convert(const ClosestRayCollector& collector, TesmoraRayCastResult_& out)
{
    out.muiHit = 1;
    out.mNormal = ToEngine(collector.m_hitNormalWorld);
    out.mfFraction = collector.mfClosestFraction;
    out.mpActor = ActorOf(collector.m_collisionObject);
    out.muiTriangle = static_cast<uint32_t>(collector.miTriangle);
}

namespace
{
// The first min(count, hits) records, in Bullet's order.
template <class Record>
void CopyHits(const DTVector<Record>& hits, Record* out, unsigned long& count)
{
    // On entry count is the room in out, on return the number written. With room for 8 and 3 hits
    // it becomes 3; with room for 2 and 5 hits the first 2 are copied, which need not be the
    // nearest.
    const unsigned long n = hits.GetSize();
    if (n < count)
        count = n;
    for (unsigned long i = 0; i < count; ++i)
        out[i] = hits[static_cast<uint32_t>(i)];
}
}  // namespace

void Convert(const AllRayCollector& collector, TesmoraRayCastResult_* out, unsigned long& count)
{
    CopyHits(collector.moHits, out, count);
}

// Needs a recorded hit as well. The value stays 0: a caller that wants the distance must work it
// out from the collector's mfClosestFraction.
void Convert(const ClosestRayShapeCollector& collector, TesmoraLinearCastResult_& out)
{
    out.mpActor = ActorOf(collector.m_hitCollisionObject);
    out.muiTriangle = static_cast<uint32_t>(collector.miTriangle);
    out.mPoint = ToEngine(collector.m_hitPointWorld);
    out.mNormal = ToEngine(collector.m_hitNormalWorld);
    out.mfValue = 0.0f;
}

void Convert(const AllRayShapeCollector& collector, TesmoraLinearCastResult_* out, unsigned long& count)
{
    CopyHits(collector.moHits, out, count);
}

void Convert(const btCollisionWorld::LocalRayResult& result, TesmoraRayCastResult_& out)
{
    out.muiHit = 1;
    // The length is tested first because normalising a zero vector would divide by zero; such a
    // normal is passed on as it is.
    out.mNormal = ToEngine(result.m_hitNormalLocal.length2() > 0.0f ? result.m_hitNormalLocal.normalized()
                                                                      : result.m_hitNormalLocal);
    out.mfFraction = result.m_hitFraction;
    out.mpActor = ActorOf(result.m_collisionObject);
    const int triangle = TriangleOf(result.m_collisionObject, result.m_localShapeInfo);
    out.muiTriangle = triangle >= 0 ? static_cast<uint32_t>(triangle) : 0xFFFFFFFFu;
}

// Copies point and normal in whatever space Bullet reported them. The sweep's length is not known
// here, so the value is 0 until AllRayShapeCollector writes the distance.
void Convert(const btCollisionWorld::LocalConvexResult& result, TesmoraLinearCastResult_& out)
{
    out.mpActor = ActorOf(result.m_hitCollisionObject);
    const int triangle = TriangleOf(result.m_hitCollisionObject, result.m_localShapeInfo);
    out.muiTriangle = triangle >= 0 ? static_cast<uint32_t>(triangle) : 0u;
    out.mPoint = ToEngine(result.m_hitPointLocal);
    out.mNormal = ToEngine(result.m_hitNormalLocal);
    out.mfValue = 0.0f;
}

}  // namespace Tesmora
