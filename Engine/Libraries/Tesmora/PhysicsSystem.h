// A physics system: the owner of its worlds and of the static collisions of loaded collision
// environments, stepped once a frame. Its backend creates the worlds and the actors.
#pragma once

#include <cstdint>
#include <list>

#include <boost/shared_ptr.hpp>

#include "Engine/Libraries/Tesmora/TesmoraTypes.h"
#include "Libraries/Base/Collections/DTVector.h"

namespace Tesmora
{
class ActorFactory;
class CollisionEnvironment;
class StaticCollision;
class World;

class PhysicsSystem
{
public:
    // Releases the static collisions and the world array; the worlds themselves go with DestroyWorlds.
    virtual ~PhysicsSystem();
    PhysicsSystem(const PhysicsSystem&) = delete;
    PhysicsSystem& operator=(const PhysicsSystem&) = delete;

    bool Init() { return DoInit(); }
    bool Shutdown() { return DoShutdown(); }

    // One frame of dt seconds: the step record advances, every world steps in creation order, then
    // StepDebug.
    void Step(float dt);

    // World 0, created through the backend on first use.
    World* GetDefaultWorld();
    unsigned long GetWorldCount() const { return moWorlds.GetSize(); }
    World* GetWorld(unsigned long i) const
    {
        return i < moWorlds.GetSize() ? moWorlds[static_cast<uint32_t>(i)] : nullptr;
    }

    // Kept at the front of the list unless the same static collision is there already.
    void AddStaticCollision(boost::shared_ptr<StaticCollision> collision);
    // Every static collision built on the environment leaves its world and is released.
    void RemoveStaticCollisions(CollisionEnvironment* environment);
    unsigned long GetStaticCollisionCount() const
    {
        return static_cast<unsigned long>(moStaticCollisions.size());
    }

    // Before the system goes: every static collision leaves its world and is released, then every world
    // is destroyed through the backend (the worlds use the backend's shared objects).
    void DestroyWorlds();

    ActorFactory& GetActorFactory() { return DoGetActorFactory(); }
    const StepInfo& GetStepInfo() const { return moStepInfo; }

    virtual void SwitchDebugMode() = 0;
    // Writes the backend's profile into text (at least 256 characters).
    virtual void DumpProfile(char* text) = 0;

protected:
    // No world, no static collision, a step record of 1/60 s.
    PhysicsSystem();

    virtual bool DoInit() = 0;
    virtual bool DoShutdown() = 0;
    // A new backend world, or null.
    virtual World* DoCreateWorld() = 0;
    virtual void DoDestroyWorld(World* world) = 0;
    virtual ActorFactory& DoGetActorFactory() = 0;
    virtual void StepDebug(const StepInfo& step);

private:
    DTVector<World*> moWorlds;
    std::list<boost::shared_ptr<StaticCollision>> moStaticCollisions;
    StepInfo moStepInfo;
};

}  // namespace Tesmora
