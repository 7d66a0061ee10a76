// The bridge between game objects and the physics layer: building a game object's body from its physics
// object, replacing its root phantom by a character proxy, suspending and resuming its actors, and the
// entries of the bridge that have no effect in this system.
#pragma once

#include <cstdint>

#include "Engine/Libraries/Tesmora/TesmoraTypes.h"

class EFPhysic;
struct TesmoraUnaryAction;
struct TesmoraBinaryAction;
struct TesmoraStepCInfo_;

namespace database
{
class GameObjectInstance;
}

namespace Tesmora
{
class Actor;
class Body;
class CharacterProxy;
class PhysicsSystem;
class World;

// The body in the physics object's user data; null without one. Valid while the physics object keeps it.
Body* CastToBody(EFPhysic& physic);
// Through the game-object link; null when the object has no physics object or it has no body.
Body* CastToBody(database::GameObjectInstance& object);
CharacterProxy* GetCharacterProxyHandle(EFPhysic& physic);

namespace Utils
{
typedef void (*UnaryActionCallback)(TesmoraStepCInfo_* step, Actor* actor, unsigned long word);
typedef void (*BinaryActionCallback)(TesmoraStepCInfo_* step, Actor* a, Actor* b, unsigned long word);

// One actor per (joint, kind) group of the object's enabled primitives, made by the system's factory,
// entered into the world and kept as the object's body (a body held before is released, its actors
// leave the world). No group: nothing changes.
void CreateGameObjFromOldPhysics(EFPhysic& physic, PhysicsSystem& system, World* world);
// The phantom on the object's own transform becomes a character proxy on the same geometry; the body
// re-enters the default world. Null without a body or such a phantom; null too when the factory makes
// no proxy, and the phantom then stays.
CharacterProxy* CreateCharacterProxy(EFPhysic& physic, const TesmoraCharacterProxyCinfo_& cinfo);
// The actors of the model's primitives leave (or re-enter) the world without forgetting it; primitives
// without an actor, and actors that never entered a world, are skipped.
void SuspendGameObj(EFPhysic* physic);
void ResumeGameObj(EFPhysic* physic);
// One actor: an actor in its world leaves it (disabled) and keeps it; an actor out of its world that
// remembers one re-enters it (enabled). Any other actor is left alone.
void DisableActor(Actor& actor);
void EnableActor(Actor& actor);

// No effect in this system.
void SuspendColPrim(Actor* actor);
void ResumeColPrim(Actor* actor);
void ClipGameObj(EFPhysic* physic);
void DeClipGameObj(EFPhysic* physic);
// Register nothing; the callbacks are never called.
TesmoraUnaryAction* AddUnaryActionCB(Actor* actor, UnaryActionCallback callback, unsigned long word);
TesmoraBinaryAction* AddBinaryActionCB(Actor* a, Actor* b, BinaryActionCallback callback, unsigned long word);
void RemoveUnaryActionCB(TesmoraUnaryAction* action);
void RemoveBinaryActionCB(TesmoraBinaryAction* action);
// 35 for every physics object.
unsigned long GetSupportingSurfaceType(const EFPhysic* physic);
}  // namespace Utils

}  // namespace Tesmora
