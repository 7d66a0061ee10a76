// The dispatcher of the physics system's worlds: its manifolds and collision algorithms come from the
// configuration's engine pools, and a pair is skipped while either object's ignore mask shares a bit
// with the other's collision flags.
#pragma once

#include <cstdint>

#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>

namespace Tesmora
{
class Actor;
class BulletDefaultCollisionConfiguration;

// Marks a Bullet object as the physics layer's: its actor in the user pointer, an ignore mask of 0.
void BindEngineObject(btCollisionObject& object, Actor* actor);
// Bits of the other object's collision flags for which a pair is skipped. Objects without an actor
// ignore nothing.
uint32_t GetIgnoreMask(const btCollisionObject& object);
void SetIgnoreMask(btCollisionObject& object, uint32_t mask);
inline Actor* ActorOf(const btCollisionObject* object)
{
    return object != nullptr ? static_cast<Actor*>(object->getUserPointer()) : nullptr;
}

class CollisionDispatcher_Bullet : public btCollisionDispatcher
{
public:
    explicit CollisionDispatcher_Bullet(BulletDefaultCollisionConfiguration& configuration);

    bool needsCollision(const btCollisionObject* body0, const btCollisionObject* body1) override;
    btPersistentManifold* getNewManifold(const btCollisionObject* body0,
                                         const btCollisionObject* body1) override;
    void releaseManifold(btPersistentManifold* manifold) override;
    void* allocateCollisionAlgorithm(int size) override;
    void freeCollisionAlgorithm(void* p) override;

private:
    BulletDefaultCollisionConfiguration& mrConfiguration;
};

}  // namespace Tesmora
