// Bullet's default collision configuration with the two engine pools that the dispatcher takes its
// manifolds and collision algorithms from.
#pragma once

#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

#include "Engine/Libraries/Tesmora/Bullet/BulletPoolAllocator.h"

namespace Tesmora
{

// The installed Bullet is used as built, and it keeps 4 contact points per manifold (a fifth replaces the
// one that adds least to the contact area), not 8: resting contacts of a box on a face still get its four
// corners. The manifold pool's element size follows this layout; a library built otherwise must be looked
// at again (pool sizes, the contact tests) before it is used.
static_assert(MANIFOLD_CACHE_SIZE == 4, "the installed Bullet's contact manifolds hold 4 points");

class BulletDefaultCollisionConfiguration : public btDefaultCollisionConfiguration
{
public:
    // The engine pools hold manifoldCount and algorithmCount elements per chunk and grow by as many.
    // Bullet's own pools, which this Bullet cannot let the engine replace, get one element each: the
    // engine's dispatcher never takes from them.
    BulletDefaultCollisionConfiguration(unsigned long manifoldCount, unsigned long algorithmCount);
    // The algorithm pool, then the manifold pool, then the base.
    ~BulletDefaultCollisionConfiguration() override;

    BulletPoolAllocator& GetEngineManifoldPool() { return *mpManifoldPool; }
    BulletPoolAllocator& GetEngineAlgorithmPool() { return *mpAlgorithmPool; }
    // Bytes of one manifold of the installed library, and of its largest collision algorithm.
    static unsigned long GetPersistentManifoldMaxElementSize();
    unsigned long GetCollisionAlgorithmMaxElementSize() const { return muiAlgorithmSize; }

private:
    unsigned long muiAlgorithmSize;
    BulletPoolAllocator* mpManifoldPool;
    BulletPoolAllocator* mpAlgorithmPool;
};

}  // namespace Tesmora
