/*
 * Decides which object pairs reach the narrow phase and where their manifolds and algorithms are
 * stored. Binding an object stores its actor and clears its ignore mask, and needsCollision then
 * tests the masks ahead of Bullet's own rules. Accepted pairs take memory from the configuration's
 * pools, so the configuration must outlive the dispatcher. Each manifold remembers its place in
 * the dispatcher's array, which lets it be released without a search.
 */
#include "Engine/Libraries/Tesmora/Bullet/CollisionDispatcher_Bullet.h"

#include <new>

#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

#include "Engine/Libraries/Tesmora/Bullet/BulletDefaultCollisionConfiguration.h"

namespace Tesmora
{

void BindEngineObject(btCollisionObject& object, Actor* actor)
{
    object.setUserPointer(actor);
    // Needed once the actor is set: GetIgnoreMask then reads the stored index, which Bullet starts
    // at -1, a mask with all bits set.
    SetIgnoreMask(object, 0);
}

// The mask lives in the object's third user index, which the physics layer keeps for it.
uint32_t GetIgnoreMask(const btCollisionObject& object)
{
    return object.getUserPointer() != nullptr ? static_cast<uint32_t>(object.getUserIndex3()) : 0u;
}

void SetIgnoreMask(btCollisionObject& object, uint32_t mask)
{
    object.setUserIndex3(static_cast<int>(mask));
}

CollisionDispatcher_Bullet::CollisionDispatcher_Bullet(BulletDefaultCollisionConfiguration& configuration)
    : btCollisionDispatcher(&configuration), mrConfiguration(configuration)
{
}

bool CollisionDispatcher_Bullet::needsCollision(const btCollisionObject* body0,
                                                const btCollisionObject* body1)
{
    // One side is enough: a mask of 2 on body0 skips a kinematic body1 (flag 2) even when body1's
    // own mask is 0.
    if ((GetIgnoreMask(*body0) & static_cast<uint32_t>(body1->getCollisionFlags())) != 0 ||
        (GetIgnoreMask(*body1) & static_cast<uint32_t>(body0->getCollisionFlags())) != 0)
        return false;
    return btCollisionDispatcher::needsCollision(body0, body1);
}

btPersistentManifold* CollisionDispatcher_Bullet::getNewManifold(const btCollisionObject* body0,
                                                                 const btCollisionObject* body1)
{
    // The thresholds Bullet's own dispatcher gives a new manifold.
    const btScalar breaking =
        (m_dispatcherFlags & CD_USE_RELATIVE_CONTACT_BREAKING_THRESHOLD) != 0
            ? btMin(body0->getCollisionShape()->getContactBreakingThreshold(gContactBreakingThreshold),
                    body1->getCollisionShape()->getContactBreakingThreshold(gContactBreakingThreshold))
            : gContactBreakingThreshold;
    const btScalar processing =
        btMin(body0->getContactProcessingThreshold(), body1->getContactProcessingThreshold());
    void* memory = mrConfiguration.GetEngineManifoldPool().allocate(sizeof(btPersistentManifold));
    // The pool hands out raw memory, hence the placement new here and the explicit destructor call
    // in releaseManifold.
    btPersistentManifold* manifold = new (memory) btPersistentManifold(body0, body1, 0, breaking, processing);
    manifold->m_index1a = m_manifoldsPtr.size();
    m_manifoldsPtr.push_back(manifold);
    return manifold;
}

void CollisionDispatcher_Bullet::releaseManifold(btPersistentManifold* manifold)
{
    clearManifold(manifold);
    // Removal swaps with the last entry: releasing index 1 of 5 moves entry 4 to place 1 and
    // renumbers it. The renumbering comes before the pop, so that releasing the last entry still
    // writes inside the array.
    const int at = manifold->m_index1a;
    m_manifoldsPtr.swap(at, m_manifoldsPtr.size() - 1);
    m_manifoldsPtr[at]->m_index1a = at;
    m_manifoldsPtr.pop_back();
    manifold->~btPersistentManifold();
    mrConfiguration.GetEngineManifoldPool().freeMemory(manifold);
}

// Bullet asks for no more than its largest algorithm, the pool's element size: a larger request is the
// pool's fatal stop, so every algorithm lives in the pool.
void* CollisionDispatcher_Bullet::allocateCollisionAlgorithm(int size)
{
    return mrConfiguration.GetEngineAlgorithmPool().allocate(size);
}

void CollisionDispatcher_Bullet::freeCollisionAlgorithm(void* p)
{
    mrConfiguration.GetEngineAlgorithmPool().freeMemory(p);
}

}  // namespace Tesmora
