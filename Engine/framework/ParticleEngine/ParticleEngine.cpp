#include "Engine/framework/ParticleEngine/ParticleEngine.h"

namespace particle_engine
{
uint32_t ParticleEngine::msuiEmitterBudget = 256;

ParticleEngine::ParticleEngine() : mbSuspended(false) {}
}  // namespace particle_engine
