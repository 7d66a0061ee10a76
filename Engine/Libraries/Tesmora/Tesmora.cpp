/*
 * Starts and ends the physics layer around one default system held in a global pointer. Init
 * builds the system and an item factory that works on it, then registers that factory; Terminate
 * undoes this. Reset does both, so pointers to the earlier system or factory are dead afterwards.
 */
#include "Engine/Libraries/Tesmora/Tesmora.h"

#include "Engine/Libraries/Tesmora/Bullet/CollisionEnvironment_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/PhysicsSystemBullet.h"
#include "Engine/Libraries/Tesmora/CollisionEnvironmentLipItemFactory.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace Tesmora
{

PhysicsSystem* gDefaultPhysics = nullptr;
lip::LipItemFactory<>* gpCollisionEnvironmentFactory = nullptr;

uint32_t Init(lip::LipObjectFactory& factory)
{
    // The framework's reset runs Reset and then Init: a second start must not make a second system.
    if (gDefaultPhysics != nullptr)
        return 1;
    PhysicsSystemBullet* system = new PhysicsSystemBullet();
    system->Init();
    gpCollisionEnvironmentFactory = new CollisionEnvironmentLipItemFactory<CollisionEnvironment_Bullet>(*system);
    SetDefaultPhysicsSystem(system);
    factory.SetItemFactory(UIDTYPE_COLLISION_ENVIRONMENT, gpCollisionEnvironmentFactory);
    return 1;
}

void Terminate(lip::LipObjectFactory& factory)
{
    // Unregistered first, so the object factory holds no pointer to the item factory deleted
    // below.
    factory.SetItemFactory(UIDTYPE_COLLISION_ENVIRONMENT, nullptr);
    DestroyDefaultPhysicsSystem();
    delete gpCollisionEnvironmentFactory;
    // Lets Terminate run twice: deleting null does nothing.
    gpCollisionEnvironmentFactory = nullptr;
}

void Reset(lip::LipObjectFactory& factory)
{
    Terminate(factory);
    Init(factory);
}

PhysicsSystem* GetDefaultPhysicsSystem()
{
    return gDefaultPhysics;
}

void SetDefaultPhysicsSystem(PhysicsSystem* system)
{
    if (gDefaultPhysics == nullptr)
        gDefaultPhysics = system;
}

void DestroyDefaultPhysicsSystem()
{
    PhysicsSystem* system = gDefaultPhysics;
    if (system == nullptr)
        return;
    system->Shutdown();
    // Must precede the delete, because destroying a world calls a virtual method of the derived
    // system.
    system->DestroyWorlds();
    gDefaultPhysics = nullptr;
    delete system;
}

}  // namespace Tesmora
