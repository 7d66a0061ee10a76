/*
 * Keeps a group of shared actors and moves them in and out of a world together, with a state
 * tracker recording where they stand. Entering stores the world and marks the group as in it;
 * leaving calls the actors only from that state, so a repeated removal does nothing to them.
 * Destruction goes through the same removal before the actors are released.
 */
#include "Engine/framework/Collision/Tesmora/Body.h"

#include "Engine/Libraries/Tesmora/ActorUtils.h"
#include "Engine/Libraries/Tesmora/CharacterProxy.h"
#include "Engine/Libraries/Tesmora/CollisionPrimitiveActor.h"
#include "Libraries/Base/Collections/HashServer.h"

namespace Tesmora
{

uint32_t GetBodyKey()
{
    static const uint32_t suiKey = HashServer::HashSz("TESMORA_BODY");
    return suiKey;
}

bool FetchActorPred::operator()(const boost::shared_ptr<Actor>& actor) const
{
    if (actor->DoGetType() != meType)
        return false;
    // The kind alone does not prove that the actor has a primitive, so a failed cast counts as no
    // match.
    const CollisionPrimitiveActor* cp = CastToCollisionPrimitiveActor(actor.get());
    return cp != nullptr && cp->GetPrimitive().GetJointIndex() == muiJointIndex;
}

Body::Body() : moActors(0), mpCharacterProxy(nullptr), mpWorld(nullptr)
{
    moState.SetState(StateTracker::STATE_CREATED);
}

Body::~Body()
{
    RemoveFromWorld();
    moState.SetState(StateTracker::STATE_NONE);
    moActors.Clear();
}

void Body::AddActor(boost::shared_ptr<Actor> actor)
{
    for (const boost::shared_ptr<Actor>& held : moActors)
    {
        if (held.get() == actor.get())
            return;
    }
    moActors.PushBack(actor);
}

void Body::RemoveActor(boost::shared_ptr<Actor> actor)
{
    for (uint32_t i = 0; i < moActors.GetSize(); ++i)
    {
        if (moActors[i].get() == actor.get())
        {
            // The array order changes here, which can change the actor GetActor finds first when
            // several match.
            moActors[i] = moActors.Back();
            moActors.PopBack();
            return;
        }
    }
}

void Body::AddCharacterProxy(CharacterProxy& proxy)
{
    if (mpCharacterProxy != nullptr)
        return;
    mpCharacterProxy = &proxy;
    // This shared pointer starts its own count, so the proxy must be heap-allocated and have no
    // other shared owner.
    AddActor(boost::shared_ptr<Actor>(&proxy));
}

void Body::AddToWorld(World& world)
{
    mpWorld = &world;
    const AddToWorldFunct enter(world);
    for (const boost::shared_ptr<Actor>& actor : moActors)
        enter(actor);
    moState.SetState(StateTracker::STATE_IN_WORLD);
}

void Body::RemoveFromWorld()
{
    if (moState.GetState() == StateTracker::STATE_IN_WORLD)
    {
        for (const boost::shared_ptr<Actor>& actor : moActors)
            actor->RemoveFromWorld();
        moState.SetState(StateTracker::STATE_REMOVED);
    }
    // Cleared outside the state test, so the pointer is dropped even if the actors never entered.
    mpWorld = nullptr;
}

boost::shared_ptr<Actor> Body::GetActor(ActorType type, unsigned long jointIndex) const
{
    const FetchActorPred match(type, jointIndex);
    for (const boost::shared_ptr<Actor>& actor : moActors)
    {
        if (match(actor))
            return actor;
    }
    return boost::shared_ptr<Actor>();
}

}  // namespace Tesmora
