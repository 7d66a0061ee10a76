// Logic's filters in Bullet's broad phase: made the overlap filter of the pair cache, it replaces Bullet's
// group and mask test for every pair of that cache.
#pragma once

#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>

#include "Engine/Libraries/Tesmora/CollisionFilter.h"

namespace Tesmora
{

class CollisionFilter_Bullet : public CollisionFilter, public btOverlapFilterCallback
{
public:
    // Kept when either object has no actor; refused when both are static or kinematic; else the logic's
    // actor-actor filter.
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override;
};

}  // namespace Tesmora
