/*
 * Steps a system's worlds and takes them apart in order. One step record is advanced first and
 * then handed to each world and to the debug hook, so all see the same times. Worlds come from the
 * backend on demand and return to it, while static collisions are held by shared pointer and leave
 * their world before it is destroyed.
 */
#include "Engine/Libraries/Tesmora/PhysicsSystem.h"

#include "Engine/Libraries/Tesmora/StaticCollision.h"
#include "Engine/Libraries/Tesmora/World.h"
#include "Libraries/Base/Memory/MMBlockOwners.h"

namespace Tesmora
{

PhysicsSystem::PhysicsSystem() : moWorlds(0), moStepInfo(1.0f / 60.0f) {}

PhysicsSystem::~PhysicsSystem() = default;

void PhysicsSystem::Step(float dt)
{
    moStepInfo.Update(dt);
    for (World* world : moWorlds)
        world->Step(moStepInfo);
    StepDebug(moStepInfo);
}

void PhysicsSystem::StepDebug(const StepInfo&) {}

World* PhysicsSystem::GetDefaultWorld()
{
    if (moWorlds.IsEmpty())
    {
        // The default world is the physics system's, whichever load unit first asks for it.
        const memory::BlockOwnerScope systemsOwn(0);
        if (World* world = DoCreateWorld())
            moWorlds.PushBack(world);
    }
    // Still empty if the backend gave null, so a failed creation returns null and the next call
    // tries again.
    return moWorlds.IsEmpty() ? nullptr : moWorlds[0];
}

void PhysicsSystem::AddStaticCollision(boost::shared_ptr<StaticCollision> collision)
{
    for (const boost::shared_ptr<StaticCollision>& held : moStaticCollisions)
    {
        if (held.get() == collision.get())
            return;
    }
    moStaticCollisions.push_front(collision);
}

void PhysicsSystem::RemoveStaticCollisions(CollisionEnvironment* environment)
{
    for (auto it = moStaticCollisions.begin(); it != moStaticCollisions.end();)
    {
        if (&(*it)->GetEnvironment() == environment)
        {
            (*it)->RemoveFromWorld();
            // erase returns the following element; advancing here as well would skip it.
            it = moStaticCollisions.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

void PhysicsSystem::DestroyWorlds()
{
    for (const boost::shared_ptr<StaticCollision>& collision : moStaticCollisions)
        collision->RemoveFromWorld();
    moStaticCollisions.clear();
    while (!moWorlds.IsEmpty())
    {
        World* world = moWorlds.Back();
        // Taken off first, so the array doesn't hold a pointer to a destroyed world.
        moWorlds.PopBack();
        DoDestroyWorld(world);
    }
}

}  // namespace Tesmora
