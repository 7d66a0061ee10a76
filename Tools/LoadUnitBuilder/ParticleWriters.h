// Particle-emitter definitions for load units (item type 69): the engine's record, filled by the caller
// (every field but the item head and the pointers, which the writer sets), its texture by name and its
// levels of detail.
#pragma once

#include <string>
#include <vector>

#include "Engine/framework/ParticleEngine/ParticleEmitterDefinition.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace lub
{
struct ParticleEmitterDefinitionDesc
{
    particle_engine::ParticleEmitterDefinitionFields mFields = {};
    std::string mTexture;        // a texture item's name; empty: none
    std::string mSpawnDefinition;  // another definition's name; empty: none
    std::vector<particle_engine::LODStruct> mLODs;
};

// A running emitter's definition: standard source, plain integrator, 2D alpha-blended output, white, size 1,
// life 1 s, 10 particles a second for 1 s, started when created, no culling. Callers change what they need.
ParticleEmitterDefinitionDesc DefaultParticleEmitterDefinition();

Item& AddParticleEmitterDefinition(LoadUnitBuilder& lu, const std::string& name,
                                   const ParticleEmitterDefinitionDesc& desc);

// A placed emitter (item type 70) of a definition of the same load unit, with its transform, its emission
// state (speed, clone source) and an empty particle state of the definition's kind.
struct PlacedParticleEmitterDesc
{
    std::string mDefinition;   // the definition's name
    std::string mCloneSource;  // another placed emitter's name, written before this one; empty: none
    uint32_t mControlFlags = 0;  // 0x1 paused, 0x2 disabled
    uint32_t mActive = 1;
    float mSpeedModifier = 1.0f;
    uint32_t mParticleStateType = 1;  // as the definition's: 1 standard, 2 complex, 3 stateless
    uint32_t mNbStepProcesses = 2;    // as the definition's (0 for a clone)
    float mMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

Item& AddPlacedParticleEmitter(LoadUnitBuilder& lu, const std::string& name, const PlacedParticleEmitterDesc& desc);
}  // namespace lub
