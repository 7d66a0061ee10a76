/*
 * Tells an actor's kind by comparing what its virtual DoGetType returns, and casts down only after
 * such a test. The casts are static, with no check of their own, so a class that reported another
 * kind's type would be read through the wrong layout. The tests take references and need a live
 * actor; the pointer casts check for null first.
 */
#include "Engine/Libraries/Tesmora/ActorUtils.h"

#include "Engine/Libraries/Tesmora/RigidBody.h"
#include "Engine/Libraries/Tesmora/StaticCollision.h"

namespace Tesmora
{

bool IsRigidBody(const Actor& actor)
{
    return actor.DoGetType() == ACTORTYPE_RIGID_BODY;
}

bool IsPhantom(const Actor& actor)
{
    return actor.DoGetType() == ACTORTYPE_PHANTOM;
}

bool IsCharacterProxy(const Actor& actor)
{
    return actor.DoGetType() == ACTORTYPE_CHARACTER_PROXY;
}

bool IsStaticCollision(const Actor& actor)
{
    return actor.DoGetType() == ACTORTYPE_STATIC_COLLISION;
}

bool IsCollisionPrimitiveActor(const Actor& actor)
{
    const ActorType type = actor.DoGetType();
    return type == ACTORTYPE_RIGID_BODY || type == ACTORTYPE_PHANTOM || type == ACTORTYPE_CHARACTER_PROXY;
}

bool IsMotionFixed(const Actor& actor)
{
    // Static collisions are settled before any cast. The motion type is read only once IsRigidBody
    // has held, so phantoms and proxies give false.
    if (IsStaticCollision(actor))
        return true;
    return IsRigidBody(actor) && static_cast<const RigidBody&>(actor).GetMotionType() == TESMORA_MOTION_FIXED;
}

bool IsSuspended(const Actor&)
{
    return false;
}

bool IsActiveRB(const Actor& actor)
{
    return IsRigidBody(actor) && actor.GetState() == StateTracker::STATE_IN_WORLD && actor.DoIsActive();
}

RigidBody* CastToRigidBody(Actor* actor)
{
    return actor != nullptr && IsRigidBody(*actor) ? static_cast<RigidBody*>(actor) : nullptr;
}

StaticCollision* CastToStaticCollision(Actor* actor)
{
    return actor != nullptr && IsStaticCollision(*actor) ? static_cast<StaticCollision*>(actor) : nullptr;
}

CollisionPrimitiveActor* CastToCollisionPrimitiveActor(Actor* actor)
{
    return actor != nullptr && IsCollisionPrimitiveActor(*actor)
               ? static_cast<CollisionPrimitiveActor*>(actor)
               : nullptr;
}

const CollisionPrimitiveActor* CastToCollisionPrimitiveActor(const Actor* actor)
{
    // The const_cast selects the non-const overload; without it this function would call itself
    // for ever. Nothing is written through the pointer, and the result is const again.
    return CastToCollisionPrimitiveActor(const_cast<Actor*>(actor));
}

void GetCollisionBox(const Actor& actor, EGAABox& box)
{
    if (const CollisionPrimitiveActor* cp = CastToCollisionPrimitiveActor(&actor))
    {
        cp->GetAABB(DTMatrix::Identity(), box, 0.0f);
        return;
    }
    box.mMin = DTVector3d(0.0f, 0.0f, 0.0f);
    box.mMax = DTVector3d(0.0f, 0.0f, 0.0f);
}

}  // namespace Tesmora
