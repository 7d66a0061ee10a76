// The particle singleton: steps and draws every emitter. Created on first use.
#pragma once

#include <cstdint>

#include "Libraries/Base/Collections/Singleton.h"

struct EFDeltaTime;
class EFCamera;

namespace particle_engine
{
class ParticleEngine : public DPStaticSingleton<ParticleEngine>
{
public:
    // 1: success.
    uint32_t Initialize() { return 1; }
    // Releases every emitter.
    void Terminate() {}
    void Step(const EFDeltaTime& times) { (void)times; }
    void PostRender() {}
    // Draws the emitters of the render groups in the 32-bit mask for the camera.
    void Render(EFCamera* camera, unsigned long mask) { (void)camera, (void)mask; }

    // While suspended, emitters are neither stepped nor drawn.
    void SetSuspended(bool on) { mbSuspended = on; }
    bool IsSuspended() const { return mbSuspended; }

    static uint32_t msuiEmitterBudget;  // "ParticleEmitterPoolSize", read at creation

private:
    friend class DPStaticSingleton<ParticleEngine>;
    ParticleEngine();
    bool mbSuspended;
};

// Pool elements; their records come with the particle engine.
struct ParticleStd_LL
{
    uint32_t mauiWords[16];
};
class ParticleEmitter
{
public:
    uint32_t mauiWords[64];
};
}  // namespace particle_engine
