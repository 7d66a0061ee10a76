// The physics layer's module: its start-up, reset and shut-down, the default physics system and the
// item factory of collision environments (load-unit item type 36).
#pragma once

#include <cstdint>

namespace lip
{
class LipObjectFactory;
template <class T, bool kUseDestroy>
class LipItemFactory;
}  // namespace lip

namespace Tesmora
{
class PhysicsSystem;

// The default system: null before Init and after Terminate.
extern PhysicsSystem* gDefaultPhysics;
// The item factory of type 36, installed from Init to Terminate.
extern lip::LipItemFactory<void, false>* gpCollisionEnvironmentFactory;

// Creates the Bullet system (initialised), the item factory of type 36, and makes the system the default;
// always 1. On a layer already started it changes nothing. The collision classes of the layer above
// register their run-time types beside it (the framework does, right after).
uint32_t Init(lip::LipObjectFactory& factory);
// Empties slot 36, destroys the default system (its worlds first) and the item factory.
void Terminate(lip::LipObjectFactory& factory);
// Terminate, then Init.
void Reset(lip::LipObjectFactory& factory);

PhysicsSystem* GetDefaultPhysicsSystem();
// Only when none is installed; a second system changes nothing.
void SetDefaultPhysicsSystem(PhysicsSystem* system);
// Shutdown, worlds, the system; nothing without a default system.
void DestroyDefaultPhysicsSystem();
}  // namespace Tesmora
