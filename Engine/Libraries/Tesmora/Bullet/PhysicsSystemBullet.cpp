/*
 * Builds and owns the Bullet objects that the system's worlds share, and creates and destroys
 * those worlds. DoInit first routes Bullet's memory to the engine, then builds the shared objects;
 * DoCreateWorld passes their raw pointers on, so it needs a finished DoInit. On destruction the
 * worlds go before what they point at.
 */
#include "Engine/Libraries/Tesmora/Bullet/PhysicsSystemBullet.h"

#include <cstdint>
#include <cstdio>

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <LinearMath/btAlignedAllocator.h>
#include <LinearMath/btIDebugDraw.h>

#include "Engine/Libraries/Tesmora/Bullet/BulletDefaultCollisionConfiguration.h"
#include "Engine/Libraries/Tesmora/Bullet/CollisionDispatcher_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/World_Bullet.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Libraries/Base/Stream/DTIniSetting.h"

namespace Tesmora
{

namespace
{
void* BulletAlloc(size_t size)
{
    return MMMalloc(static_cast<unsigned long>(size));
}

void BulletFree(void* p)
{
    MMFree(p);
}

unsigned long PoolSetting(const DTIniFile& settings, const char* key)
{
    return static_cast<unsigned long>(DTIniInteger(settings, key, 64, 1, INT32_MAX));
}

// Stores the new object before deleting the old one, so the field never points at a deleted
// object. On the first call the old pointer is null and the delete does nothing.
template <class T>
void Replace(T*& field, T* object)
{
    T* old = field;
    field = object;
    delete old;
}
}  // namespace

BulletPoolSizes ReadBulletPoolSizes(const DTIniFile& settings)
{
    return {PoolSetting(settings, "BulletPersistentManifoldPoolSize"),
            PoolSetting(settings, "BulletCollisionAlgorithmPoolSize")};
}

void RouteBulletMemoryToEngine()
{
    btAlignedAllocSetCustom(&BulletAlloc, &BulletFree);
}

PhysicsSystemBullet::PhysicsSystemBullet()
    : mpConfiguration(nullptr),
      mpDispatcher(nullptr),
      mpBroadphase(nullptr),
      mpSolver(nullptr),
      mpDebugDrawer(nullptr)
{
}

PhysicsSystemBullet::~PhysicsSystemBullet()
{
    // Cannot be left to the base destructor: by then the shared objects would be gone and virtual
    // calls would no longer reach this class.
    DestroyWorlds();
    delete mpDebugDrawer;
    delete mpSolver;
    delete mpBroadphase;
    delete mpDispatcher;
    delete mpConfiguration;
}

bool PhysicsSystemBullet::DoInit()
{
    // Comes before the first Bullet object is made: a block from Bullet's own allocator must not
    // end up in MMFree.
    RouteBulletMemoryToEngine();
    const BulletPoolSizes sizes = ReadBulletPoolSizes(DTIniFile::GetInstance());
    BulletDefaultCollisionConfiguration* configuration =
        new BulletDefaultCollisionConfiguration(sizes.muiManifolds, sizes.muiAlgorithms);
    CollisionDispatcher_Bullet* dispatcher = new CollisionDispatcher_Bullet(*configuration);
    // The old dispatcher goes before the old configuration it was built on.
    Replace(mpDispatcher, dispatcher);
    Replace(mpConfiguration, configuration);
    Replace(mpBroadphase, static_cast<btBroadphaseInterface*>(new btDbvtBroadphase()));
    Replace(mpSolver, new btSequentialImpulseConstraintSolver());
    return true;
}

World* PhysicsSystemBullet::DoCreateWorld()
{
    World_Bullet* world = new World_Bullet(mpDispatcher, mpBroadphase, mpSolver, mpConfiguration);
    world->GetBulletWorld()->setDebugDrawer(mpDebugDrawer);
    return world;
}

void PhysicsSystemBullet::DoDestroyWorld(World* world)
{
    delete world;
}

// The caller's buffer is taken to hold 256 bytes.
void PhysicsSystemBullet::DumpProfile(char* text)
{
    // The installed library is built without its profiler.
    std::snprintf(text, 256, "physics profile: the physics library keeps no profile\n");
}

}  // namespace Tesmora
