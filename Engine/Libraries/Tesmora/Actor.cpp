/*
 * Tracks whether a physics actor is in a world and passes entering and leaving on to the derived
 * class's hooks. StateTracker ignores moves that its rules don't allow, and Actor keeps the world
 * pointer beside it for later removal or switching. ActorFactory picks the creating function by
 * type.
 */
#include "Engine/Libraries/Tesmora/Actor.h"

#include "Engine/Libraries/Tesmora/Phantom.h"
#include "Engine/Libraries/Tesmora/RigidBody.h"
#include "Libraries/Base/Memory/MMBlockOwners.h"

namespace Tesmora
{

// A refused change is silent: asking for STATE_CREATED while in a world leaves the state as it is,
// so callers must read it back to be sure.
void StateTracker::SetState(State state)
{
    const uint32_t from = muiState;
    if (state == from)
        return;
    bool allowed = false;
    switch (from)
    {
        case STATE_NONE:
            allowed = state == STATE_CREATED;
            break;
        case STATE_CREATED:
            allowed = true;
            break;
        case STATE_IN_WORLD:
            allowed = state == STATE_REMOVED;
            break;
        case STATE_REMOVED:
            allowed = state == STATE_NONE || state == STATE_IN_WORLD;
            break;
        default:
            break;
    }
    if (allowed)
        muiState = state;
}

// Entering works again after a removal, but an actor in STATE_NONE stays there either way.
void StateTracker::SetState(bool active)
{
    if (active)
    {
        if (muiState == STATE_CREATED || muiState == STATE_REMOVED)
            muiState = STATE_IN_WORLD;
    }
    else if (muiState == STATE_CREATED || muiState == STATE_IN_WORLD)
    {
        muiState = STATE_REMOVED;
    }
}

Actor::Actor() : muiReserved(0), muiCollisionFilterInfo(0), mpWorld(nullptr)
{
    moState.SetState(StateTracker::STATE_CREATED);
}

Actor::~Actor()
{
    moState.SetState(StateTracker::STATE_NONE);
}

void Actor::AddToWorld(World& world)
{
    mpWorld = &world;
    {
        // What the world's own arrays grow by is the world's, and outlives the actor.
        const memory::BlockOwnerScope worldsOwn(0);
        DoAddToWorld(world);
    }
    moState.SetState(StateTracker::STATE_IN_WORLD);
}

// The pointer is cleared even if the actor wasn't in the world, after which DoSetEnabled does
// nothing until the next AddToWorld.
void Actor::RemoveFromWorld()
{
    if (moState.GetState() == StateTracker::STATE_IN_WORLD && mpWorld != nullptr)
    {
        DoRemoveFromWorld(*mpWorld);
        moState.SetState(StateTracker::STATE_REMOVED);
    }
    mpWorld = nullptr;
}

// Uses the same hooks as entering and leaving, but keeps mpWorld and the tracked state, so a
// disabled actor can be enabled again.
void Actor::DoSetEnabled(bool enabled)
{
    // An actor that never entered a world has none to go back to.
    if (mpWorld == nullptr)
        return;
    if (enabled)
    {
        const memory::BlockOwnerScope worldsOwn(0);
        DoAddToWorld(*mpWorld);
    }
    else
        DoRemoveFromWorld(*mpWorld);
}

void Actor::DoSetActive(bool) {}

bool Actor::DoIsActive() const
{
    return true;
}

void Actor::DoSetCollisionFilterInfo(unsigned long) {}

// Gives null for any other type, so callers must check the result.
Actor* ActorFactory::Create(ActorType type, boost::shared_ptr<CollisionPrimitive> primitive)
{
    switch (type)
    {
        case ACTORTYPE_RIGID_BODY:
            return CreateRigidBody(primitive);
        case ACTORTYPE_PHANTOM:
            return CreatePhantom(primitive);
        default:
            return nullptr;
    }
}

}  // namespace Tesmora
