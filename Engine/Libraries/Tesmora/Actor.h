// Anything that takes part in a physics world, with its four-state life cycle, and the backend's factory
// of actors. Logic holds actors as plain pointers; bodies and the physics system own them.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "Engine/Libraries/Tesmora/TesmoraTypes.h"

namespace Tesmora
{
class CharacterProxy;
class CollisionEnvironment;
class CollisionPrimitive;
class Phantom;
class RigidBody;
class StaticCollision;
class World;

// An actor's life-cycle state. A request that is not an allowed transition is ignored without a report.
class StateTracker
{
public:
    enum State : uint32_t
    {
        STATE_NONE = 0,
        STATE_CREATED = 1,  // not in a world
        STATE_IN_WORLD = 2,
        STATE_REMOVED = 3,  // out of its world, or suspended
    };

    StateTracker() : muiState(STATE_NONE) {}
    virtual ~StateTracker() = default;

    // Allowed: 0->1; 1->0, 1->2, 1->3; 2->3; 3->0, 3->2.
    void SetState(State state);
    // true: 1 and 3 become 2; false: 1 and 2 become 3.
    void SetState(bool active);
    State GetState() const { return static_cast<State>(muiState); }

private:
    uint32_t muiState;
};

class Actor
{
public:
    // Asks for state 0 (taken from states 1 and 3 only); it does not leave the world: an actor must be
    // out of its world before it goes.
    virtual ~Actor();
    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;

    // Remembers the world, enters it (DoAddToWorld) and asks for state 2.
    void AddToWorld(World& world);
    // In state 2 only: leaves the remembered world and asks for state 3. The world is forgotten always.
    void RemoveFromWorld();
    World* GetWorld() const { return mpWorld; }

    StateTracker& GetStateTracker() { return moState; }
    StateTracker::State GetState() const { return moState.GetState(); }

    // The word handed to logic's filters.
    uint32_t GetCollisionFilterInfo() const { return muiCollisionFilterInfo; }
    // Stores the word, then tells the backend.
    void SetCollisionFilterInfo(uint32_t info)
    {
        muiCollisionFilterInfo = info;
        DoSetCollisionFilterInfo(info);
    }

    // The hooks the world step, the bridge and the actor utilities call.
    virtual ActorType DoGetType() const = 0;
    // Before the simulation step (key-framed bodies, phantoms, proxies); non-zero when it moved.
    virtual int DoUpdateSimulation(const StepInfo& step) = 0;
    // After the simulation step: the simulated transform back into the game object.
    virtual void DoUpdateData() const = 0;
    // Suspend and resume: re-enters or leaves the remembered world without forgetting it.
    virtual void DoSetEnabled(bool enabled);
    virtual void DoSetActive(bool active);
    virtual bool DoIsActive() const;
    virtual void DoAddToWorld(World& world) = 0;
    virtual void DoRemoveFromWorld(World& world) = 0;
    virtual void DoSetCollisionFilterInfo(unsigned long info);

protected:
    // State 1, no world, filter info 0.
    Actor();

private:
    [[maybe_unused]] uint32_t muiReserved;
    StateTracker moState;
    uint32_t muiCollisionFilterInfo;
    World* mpWorld;
};

// The backend's factory; each operation returns a new actor that the caller owns, or null.
class ActorFactory
{
public:
    virtual CharacterProxy* CreateCharacterProxy(boost::shared_ptr<CollisionPrimitive> primitive,
                                                 const TesmoraCharacterProxyCinfo_& cinfo) = 0;
    virtual StaticCollision* CreateStaticCollision(CollisionEnvironment& environment) = 0;
    virtual RigidBody* CreateRigidBody(boost::shared_ptr<CollisionPrimitive> primitive) = 0;
    virtual Phantom* CreatePhantom(boost::shared_ptr<CollisionPrimitive> primitive) = 0;

    // A rigid body (type 1) or a phantom (type 2) on the primitive; null for every other type.
    Actor* Create(ActorType type, boost::shared_ptr<CollisionPrimitive> primitive);

protected:
    ~ActorFactory() = default;
};

}  // namespace Tesmora
