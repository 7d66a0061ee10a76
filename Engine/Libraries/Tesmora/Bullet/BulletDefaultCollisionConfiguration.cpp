/*
 * Sets up Bullet's default collision configuration while the memory for manifolds and algorithms
 * comes from two engine pools owned here. The base is built first with the smallest pools it
 * accepts, and its algorithm pool then tells how large an engine element must be.
 */
#include "Engine/Libraries/Tesmora/Bullet/BulletDefaultCollisionConfiguration.h"

#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <LinearMath/btPoolAllocator.h>

namespace Tesmora
{

namespace
{
btDefaultCollisionConstructionInfo MinimalBulletPools()
{
    btDefaultCollisionConstructionInfo info;
    // Null makes the base constructor create its own pools, from the counts below.
    info.m_persistentManifoldPool = nullptr;
    info.m_collisionAlgorithmPool = nullptr;
    info.m_defaultMaxPersistentManifoldPoolSize = 1;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 1;
    info.m_customCollisionAlgorithmMaxElementSize = 0;
    return info;
}
}  // namespace

// The order matters: the base must exist before its pool's element size is read, and
// muiAlgorithmSize is declared ahead of the pools because the algorithm pool is sized from it.
BulletDefaultCollisionConfiguration::BulletDefaultCollisionConfiguration(unsigned long manifoldCount,
                                                                         unsigned long algorithmCount)
    : btDefaultCollisionConfiguration(MinimalBulletPools()),
      muiAlgorithmSize(static_cast<unsigned long>(m_collisionAlgorithmPool->getElementSize())),
      mpManifoldPool(new BulletPoolAllocator(GetPersistentManifoldMaxElementSize(), manifoldCount, 1.0f)),
      mpAlgorithmPool(new BulletPoolAllocator(muiAlgorithmSize, algorithmCount, 1.0f))
{
}

BulletDefaultCollisionConfiguration::~BulletDefaultCollisionConfiguration()
{
    delete mpAlgorithmPool;
    delete mpManifoldPool;
}

unsigned long BulletDefaultCollisionConfiguration::GetPersistentManifoldMaxElementSize()
{
    return sizeof(btPersistentManifold);
}

}  // namespace Tesmora
