// The result callbacks of a world's ray casts and of a phantom's shape sweeps. Each applies the physics
// layer's filters in place of Bullet's group and mask test (the caller's actor filter, the world's
// ray-actor filter, and for triangles of a static collision the world's ray-shape filter on the
// triangle's attributes), keeps what it accepts, and is turned into logic's records by Convert.
// They live on the stack of one cast.
#pragma once

#include <cstdint>

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>

#include "Engine/Libraries/Tesmora/TesmoraTypes.h"
#include "Libraries/Base/Collections/DTVector.h"

namespace Tesmora
{
class Actor;
class World;

// The shared candidate and triangle tests; filterInfo is the word shown to the world's filters.
class CastFilter_Bullet
{
public:
    CastFilter_Bullet(World& world, unsigned long filterInfo, const TesmoraActorFilter_* filter,
                      const Actor* skipped)
        : mrWorld(world), muiFilterInfo(static_cast<uint32_t>(filterInfo)), mpFilter(filter), mpSkipped(skipped)
    {
    }
    // The object behind the proxy: not the skipped actor, accepted by the caller's filter, then by the
    // world's ray-actor filter (objects without an actor, and every object in a world without filters,
    // pass the latter).
    bool Accepts(const btBroadphaseProxy* proxy) const;
    // A hit on a triangle of a static collision: false when the world's ray-shape filter refuses the
    // triangle's attributes. A triangle without attributes passes.
    bool AcceptsTriangle(const btCollisionObject* object, int triangle) const;
    World& GetWorld() const { return mrWorld; }

private:
    World& mrWorld;
    uint32_t muiFilterInfo;
    const TesmoraActorFilter_* mpFilter;
    const Actor* mpSkipped;
};

// The triangle index of a hit on a triangle mesh, or -1 when the hit carries none.
int TriangleOf(const btCollisionObject* object, const btCollisionWorld::LocalShapeInfo* info);

class ClosestRayCollector : public btCollisionWorld::ClosestRayResultCallback
{
public:
    ClosestRayCollector(World& world, unsigned long filterInfo, const btVector3& from, const btVector3& to,
                        const TesmoraActorFilter_* filter);
    bool needsCollision(btBroadphaseProxy* proxy) const override { return moFilter.Accepts(proxy); }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override;

    float mfClosestFraction;
    int32_t miTriangle;  // -1: none

private:
    CastFilter_Bullet moFilter;
};

class AllRayCollector : public btCollisionWorld::RayResultCallback
{
public:
    AllRayCollector(World& world, unsigned long filterInfo, const TesmoraActorFilter_* filter);
    bool needsCollision(btBroadphaseProxy* proxy) const override { return moFilter.Accepts(proxy); }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override;

    float mfClosestFraction;
    DTVector<TesmoraRayCastResult_> moHits;  // in the order Bullet reported them

private:
    CastFilter_Bullet moFilter;
};

class ClosestRayShapeCollector : public btCollisionWorld::ClosestConvexResultCallback
{
public:
    ClosestRayShapeCollector(World& world, const btVector3& from, const btVector3& to, const Actor& caster,
                             const TesmoraActorFilter_* filter);
    bool needsCollision(btBroadphaseProxy* proxy) const override { return moFilter.Accepts(proxy); }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override;
    // The triangle of the closest accepted hit, 0 when it carries none.
    int32_t GetShapeKey() const { return miTriangle; }

    float mfClosestFraction;
    int32_t miTriangle;

private:
    CastFilter_Bullet moFilter;
};

class AllRayShapeCollector : public btCollisionWorld::ConvexResultCallback
{
public:
    AllRayShapeCollector(World& world, const btVector3& from, const btVector3& to, const Actor& caster,
                         const TesmoraActorFilter_* filter);
    bool needsCollision(btBroadphaseProxy* proxy) const override { return moFilter.Accepts(proxy); }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override;

    float mfClosestFraction;
    float mfLength;  // |to - from|
    DTVector<TesmoraLinearCastResult_> moHits;

private:
    CastFilter_Bullet moFilter;
};

// Into logic's records. The all-hits forms copy min(count, hits) records in Bullet's order and set count.
void Convert(const ClosestRayCollector& collector, TesmoraRayCastResult_& out);
void Convert(const AllRayCollector& collector, TesmoraRayCastResult_* out, unsigned long& count);
void Convert(const ClosestRayShapeCollector& collector, TesmoraLinearCastResult_& out);
void Convert(const AllRayShapeCollector& collector, TesmoraLinearCastResult_* out, unsigned long& count);
// One hit while collecting (normals as Bullet gives them).
void Convert(const btCollisionWorld::LocalRayResult& result, TesmoraRayCastResult_& out);
void Convert(const btCollisionWorld::LocalConvexResult& result, TesmoraLinearCastResult_& out);

}  // namespace Tesmora
