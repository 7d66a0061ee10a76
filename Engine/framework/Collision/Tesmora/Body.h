// The actors of one game object's physics, kept together in its physics object's user data under
// HashSz("TESMORA_BODY"): the body shares their ownership, so they live and die with the physics object.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "Engine/Libraries/Tesmora/Actor.h"
#include "Engine/framework/Collision/Physic/EFPhysic.h"
#include "Libraries/Base/Collections/DTVector.h"

namespace Tesmora
{

// The user-data key of a physics object's body.
uint32_t GetBodyKey();

class Body : public physic::UserData
{
public:
    // No actor, state 1, no world, no proxy.
    Body();
    // As RemoveFromWorld, then state 0, then the actors are released.
    ~Body() override;

    // Once per actor (by address); its world membership is not touched.
    void AddActor(boost::shared_ptr<Actor> actor);
    // The last actor takes its place; the actor stays in its world.
    void RemoveActor(boost::shared_ptr<Actor> actor);
    // Only without a proxy yet: records it and owns it (as one of the actors).
    void AddCharacterProxy(CharacterProxy& proxy);
    // Every actor enters the world in array order; state 2.
    void AddToWorld(World& world);
    // In state 2: every actor leaves its world in array order; state 3. The world is forgotten always.
    void RemoveFromWorld();
    // The first actor of the kind whose collision primitive lies on the joint; empty when none.
    boost::shared_ptr<Actor> GetActor(ActorType type, unsigned long jointIndex) const;

    unsigned long GetActorCount() const { return moActors.GetSize(); }
    boost::shared_ptr<Actor> GetActorAt(unsigned long i) const { return moActors[static_cast<uint32_t>(i)]; }
    CharacterProxy* GetCharacterProxy() const { return mpCharacterProxy; }
    StateTracker::State GetState() const { return moState.GetState(); }
    World* GetWorld() const { return mpWorld; }

private:
    DTVector<boost::shared_ptr<Actor>> moActors;
    CharacterProxy* mpCharacterProxy;
    StateTracker moState;
    World* mpWorld;
};

// Applied to an actor: enters the world.
struct AddToWorldFunct
{
    explicit AddToWorldFunct(World& world) : mrWorld(world) {}
    void operator()(const boost::shared_ptr<Actor>& actor) const { actor->AddToWorld(mrWorld); }
    World& mrWorld;
};

// True for a collision-primitive actor of the kind whose collision primitive lies on the joint.
struct FetchActorPred
{
    FetchActorPred(ActorType type, unsigned long jointIndex) : meType(type), muiJointIndex(jointIndex) {}
    bool operator()(const boost::shared_ptr<Actor>& actor) const;
    ActorType meType;
    unsigned long muiJointIndex;
};

}  // namespace Tesmora
