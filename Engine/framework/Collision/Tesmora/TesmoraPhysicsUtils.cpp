/*
 * Turns a physics object's collision model into a Body of actors and keeps that body in the
 * physics object's user data, where the other entry points find it again. Swapping a phantom for a
 * character proxy works on the stored body. Suspend and resume do not touch it: they walk the
 * model's primitives and follow the actor links, so the body still counts as in the world while
 * its actors are out.
 */
#include "Engine/framework/Collision/Tesmora/TesmoraPhysicsUtils.h"

#include "Engine/Libraries/Tesmora/CharacterProxy.h"
#include "Engine/Libraries/Tesmora/PhysicsSystem.h"
#include "Engine/Libraries/Tesmora/Tesmora.h"
#include "Engine/Libraries/Tesmora/World.h"
#include "Engine/framework/Collision/Physic/EFPhysic.h"
#include "Engine/framework/Collision/Tesmora/Body.h"
#include "Engine/framework/Collision/Tesmora/Extract.h"
#include "Engine/framework/Collision/Tesmora/GameObjectLink.h"

namespace Tesmora
{

Body* CastToBody(EFPhysic& physic)
{
    // The cast is unchecked, so whatever is stored under this key must be a Body.
    return static_cast<Body*>(physic.GetUserData(GetBodyKey()).get());
}

Body* CastToBody(database::GameObjectInstance& object)
{
    const GameObjectLink* link = GetGameObjectLink();
    EFPhysic* physic = link != nullptr ? link->GetPhysic(object) : nullptr;
    return physic != nullptr ? CastToBody(*physic) : nullptr;
}

CharacterProxy* GetCharacterProxyHandle(EFPhysic& physic)
{
    Body* body = CastToBody(physic);
    return body != nullptr ? body->GetCharacterProxy() : nullptr;
}

namespace Utils
{

void CreateGameObjFromOldPhysics(EFPhysic& physic, PhysicsSystem& system, World* world)
{
    CollisionPrimitiveActorDefMap defs;
    Extract(physic.GetCollisionModel(), defs);
    // Leaving before AddUserData keeps a body built earlier in place, even when its primitives
    // have since been disabled.
    if (defs.empty())
        return;
    boost::shared_ptr<Body> body(new Body());
    ActorFactory& factory = system.GetActorFactory();
    for (const auto& entry : defs)
    {
        const CollisionPrimitiveActorDef& def = entry.second;
        // A group for which the factory makes nothing is skipped, so the body can hold fewer
        // actors than there are groups.
        if (Actor* actor = factory.Create(def.meActorType, def.mpPrimitive))
            body->AddActor(boost::shared_ptr<Actor>(actor));
    }
    if (world != nullptr)
        body->AddToWorld(*world);
    // A body held before is let go only here, after the new actors have entered the world.
    physic.AddUserData(GetBodyKey(), body);
}

CharacterProxy* CreateCharacterProxy(EFPhysic& physic, const TesmoraCharacterProxyCinfo_& cinfo)
{
    Body* body = CastToBody(physic);
    PhysicsSystem* system = GetDefaultPhysicsSystem();
    if (body == nullptr || system == nullptr)
        return nullptr;
    // This shared pointer keeps the phantom alive once the body drops it; both its geometry and
    // the way back on failure need it.
    boost::shared_ptr<Actor> phantom = body->GetActor(ACTORTYPE_PHANTOM, kEFObjectTransfoJoint);
    if (!phantom)
        return nullptr;
    phantom->RemoveFromWorld();
    body->RemoveActor(phantom);
    boost::shared_ptr<CollisionPrimitive> geometry =
        static_cast<CollisionPrimitiveActor*>(phantom.get())->GetCollisionPrimitive();
    CharacterProxy* proxy = system->GetActorFactory().CreateCharacterProxy(geometry, cinfo);
    if (proxy == nullptr)
    {
        // The object keeps its phantom rather than losing it to a proxy that was not made.
        body->AddActor(phantom);
        // Only the phantom has left so far, so the body's own world is the one it returns to.
        if (World* world = body->GetWorld())
            phantom->AddToWorld(*world);
        return nullptr;
    }
    // The whole body leaves and enters again, so that the proxy goes in together with the
    // remaining actors. Without a default world the body stays out.
    body->RemoveFromWorld();
    body->AddCharacterProxy(*proxy);
    if (World* world = system->GetDefaultWorld())
        body->AddToWorld(*world);
    return proxy;
}

namespace
{
// The actor linked to each primitive of the physics object's model, in list order.
template <class Visit>
void ForEachLinkedActor(EFPhysic* physic, Visit visit)
{
    if (physic == nullptr)
        return;
    EFCollisionModel& model = physic->GetCollisionModel();
    for (unsigned long i = 0; i < model.GetPrimitiveCount(); ++i)
    {
        database::EFObjCollisionPrim* prim = model.GetPrimitive(i);
        if (Actor* actor = prim != nullptr ? static_cast<Actor*>(prim->GetActorLink()) : nullptr)
            visit(*actor);
    }
}
}  // namespace

void DisableActor(Actor& actor)
{
    // After one suspend the state is no longer STATE_IN_WORLD, so a second one changes nothing.
    if (actor.GetState() == StateTracker::STATE_IN_WORLD)
    {
        actor.DoSetEnabled(false);
        // Both functions decide by this state, so it has to follow each switch of the actor.
        actor.GetStateTracker().SetState(false);
    }
}

void EnableActor(Actor& actor)
{
    // The remembered world tells a suspended actor from one removed along with its body, which has
    // none and stays out.
    if (actor.GetState() != StateTracker::STATE_IN_WORLD && actor.GetWorld() != nullptr)
    {
        actor.DoSetEnabled(true);
        actor.GetStateTracker().SetState(true);
    }
}

void SuspendGameObj(EFPhysic* physic)
{
    ForEachLinkedActor(physic, DisableActor);
}

void ResumeGameObj(EFPhysic* physic)
{
    ForEachLinkedActor(physic, EnableActor);
}

void SuspendColPrim(Actor*) {}
void ResumeColPrim(Actor*) {}
void ClipGameObj(EFPhysic*) {}
void DeClipGameObj(EFPhysic*) {}

TesmoraUnaryAction* AddUnaryActionCB(Actor*, UnaryActionCallback, unsigned long)
{
    return nullptr;
}

TesmoraBinaryAction* AddBinaryActionCB(Actor*, Actor*, BinaryActionCallback, unsigned long)
{
    return nullptr;
}

void RemoveUnaryActionCB(TesmoraUnaryAction*) {}
void RemoveBinaryActionCB(TesmoraBinaryAction*) {}

unsigned long GetSupportingSurfaceType(const EFPhysic*)
{
    // The argument is not read, so null gives the same answer.
    return 35;
}

}  // namespace Utils
}  // namespace Tesmora
