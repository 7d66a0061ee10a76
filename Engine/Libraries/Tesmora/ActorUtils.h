// Tests and casts of actors by kind. Casts return null for a null actor or another kind.
#pragma once

#include "Engine/Libraries/Tesmora/Actor.h"
#include "Libraries/Base/Math/EGAABox.h"

namespace Tesmora
{
class CollisionPrimitiveActor;

bool IsRigidBody(const Actor& actor);
bool IsPhantom(const Actor& actor);
bool IsCharacterProxy(const Actor& actor);
bool IsStaticCollision(const Actor& actor);
// Rigid bodies, phantoms and character proxies: the kinds built on a collision primitive.
bool IsCollisionPrimitiveActor(const Actor& actor);
// A rigid body of motion type 7, or a static collision.
bool IsMotionFixed(const Actor& actor);
// No actor is ever reported suspended.
bool IsSuspended(const Actor& actor);
// A rigid body in its world whose backend is awake.
bool IsActiveRB(const Actor& actor);

RigidBody* CastToRigidBody(Actor* actor);
StaticCollision* CastToStaticCollision(Actor* actor);
CollisionPrimitiveActor* CastToCollisionPrimitiveActor(Actor* actor);
const CollisionPrimitiveActor* CastToCollisionPrimitiveActor(const Actor* actor);

// The actor's box in the frame of its shape (placed by the identity, not in world space). A static
// collision has no such box: both corners 0.
void GetCollisionBox(const Actor& actor, EGAABox& box);
}  // namespace Tesmora
