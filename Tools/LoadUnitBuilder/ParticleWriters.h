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
}  // namespace lub
