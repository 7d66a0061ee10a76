#include "Engine/framework/ParticleEngine/ParticleEngine.h"

namespace particle_engine
{
ParticleEngine* ParticleEngine::msInstance = nullptr;
uint32_t ParticleEngine::msuiEmitterBudget = 256;

ParticleEngine::ParticleEngine() : mbSuspended(false) {}

ParticleEngine* ParticleEngine::GetInstance()
{
    if (!msInstance)
    {
        msInstance = new ParticleEngine();
    }
    return msInstance;
}

void ParticleEngine::DestroyInstance()
{
    delete msInstance;
    msInstance = nullptr;
}
}  // namespace particle_engine
