// The physics layer's start-up: the physics system and its load-unit types.
#pragma once

#include <cstdint>

namespace lip
{
class LipObjectFactory;
}

namespace Tesmora
{
// Creates the physics system and registers the layer's load-unit types; 1: success.
uint32_t Init(lip::LipObjectFactory& factory);
// End of a game / reset: unregisters the types and deletes the physics system.
void Terminate(lip::LipObjectFactory& factory);
void Reset(lip::LipObjectFactory& factory);
bool IsInitialized();
}  // namespace Tesmora
