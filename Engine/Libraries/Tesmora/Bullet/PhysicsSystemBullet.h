// The Bullet physics system: Bullet's memory through the engine allocator, the four Bullet objects every
// world shares (collision configuration with the engine pools, dispatcher, broad phase, solver), the
// worlds and the actor factory.
#pragma once

#include "Engine/Libraries/Tesmora/Bullet/ActorFactoryBullet.h"
#include "Engine/Libraries/Tesmora/PhysicsSystem.h"

class DTIniFile;
class btBroadphaseInterface;
class btIDebugDraw;
class btSequentialImpulseConstraintSolver;

namespace Tesmora
{
class BulletDefaultCollisionConfiguration;
class CollisionDispatcher_Bullet;

// Elements per chunk of the two engine pools.
struct BulletPoolSizes
{
    unsigned long muiManifolds;
    unsigned long muiAlgorithms;
};
// "BulletPersistentManifoldPoolSize" and "BulletCollisionAlgorithmPoolSize" (keys in any case), 64 each
// when absent; a size below 1 is refused with a message (64).
BulletPoolSizes ReadBulletPoolSizes(const DTIniFile& settings);

class PhysicsSystemBullet : public PhysicsSystem
{
public:
    // Every shared object null until DoInit.
    PhysicsSystemBullet();
    // Destroys the worlds first (they use the shared objects), then the debug drawer, the solver, the
    // broad phase, the dispatcher and the configuration.
    ~PhysicsSystemBullet() override;

    void SwitchDebugMode() override {}
    void DumpProfile(char* text) override;

    BulletDefaultCollisionConfiguration* GetCollisionConfiguration() const { return mpConfiguration; }
    CollisionDispatcher_Bullet* GetDispatcher() const { return mpDispatcher; }
    btBroadphaseInterface* GetBroadphase() const { return mpBroadphase; }
    btSequentialImpulseConstraintSolver* GetSolver() const { return mpSolver; }

protected:
    // Bullet's aligned allocation through MMMalloc and MMFree; pools sized by "ENGINE.INI"
    // (ReadBulletPoolSizes); a second call replaces the shared objects, one set remains. Always true.
    bool DoInit() override;
    // The shared objects live until the system is destroyed.
    bool DoShutdown() override { return true; }
    World* DoCreateWorld() override;
    void DoDestroyWorld(World* world) override;
    ActorFactory& DoGetActorFactory() override { return moActorFactory; }

private:
    BulletDefaultCollisionConfiguration* mpConfiguration;
    CollisionDispatcher_Bullet* mpDispatcher;
    btBroadphaseInterface* mpBroadphase;
    btSequentialImpulseConstraintSolver* mpSolver;
    btIDebugDraw* mpDebugDrawer;
    ActorFactoryBullet moActorFactory;
};

// Bullet's aligned allocation through the engine allocator (process-wide, never undone: blocks Bullet
// holds must go back where they came from).
void RouteBulletMemoryToEngine();

}  // namespace Tesmora
