// What the particle engine's tests share: pools of their own, a definition built in memory with sound
// defaults, the engine emptied around each test, and a frame step.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "Engine/framework/ParticleEngine/ParticleEmitter.h"
#include "Engine/framework/ParticleEngine/ParticleEmitterDefinition.h"
#include "Engine/framework/ParticleEngine/ParticleEngine.h"
#include "Engine/framework/ParticleEngine/ParticleProcess.h"
#include "Engine/framework/Timing/EFDeltaTime.h"
#include "Libraries/Base/Memory/ObjectPool.h"
#include "Platform/OS/OS.h"
#include "Tools/LoadUnitBuilder/ParticleWriters.h"

namespace particletest
{
// The builder's running emitter made long-lived and plentiful: life 100 s, 10 particles a second for
// 1000 s, a limit of 100,000, a unique id of load unit 5.
inline void MakeDefinition(particle_engine::ParticleEmitterDefinition& d)
{
    static_cast<particle_engine::ParticleEmitterDefinitionFields&>(d) = lub::DefaultParticleEmitterDefinition().mFields;
    d.muiHead[2] = 0x45005001u;
    d.mfDuration = 1000.0f;
    d.mfLife = 100.0f;
    d.muiMaxParticles = 100000;
}

class ParticleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mpNodes.reset(new memory::ObjectPool<particle_engine::ParticleStd_LL>(kNodes, 0.0f));
        mpEmitters.reset(new memory::ObjectPoolGeneric(sizeof(particle_engine::ParticleEmitter), 512, 0.0f));
        particle_engine::ParticleEngine::SetPools(mpNodes.get(), mpEmitters.get());
        particle_engine::ResetProcessTimes();
        particle_engine::SeedParticlesRand(7);
        MakeDefinition(mDef);
        sReports.clear();
        platform::os::SetReportSink([](const char* text) { sReports += text; });
    }
    void TearDown() override
    {
        Engine().Terminate();
        Engine().PostRender();
        particle_engine::EmitterState::mpCustomContainer = nullptr;
        particle_engine::ParticleEngine::SetPools(nullptr, nullptr);
        platform::os::SetReportSink(nullptr);
        mpEmitters.reset();
        mpNodes.reset();
    }
    static particle_engine::ParticleEngine& Engine() { return *particle_engine::ParticleEngine::GetInstance(); }
    particle_engine::ParticleEmitter* Add(const particle_engine::ParticleEmitterDefinition& d,
                                          particle_engine::EmitterContainer* owner = nullptr,
                                          unsigned long id = 0xFFFFFFFFul, const DTMatrix* m = nullptr,
                                          DTTransfo* parent = nullptr)
    {
        return Engine().AddEmitter(&d, m, parent, owner, id, false, nullptr);
    }
    // One frame of dt seconds without cameras (or with the given ones).
    static void Frame(float dt, const particle_engine::ParticleCameraView* views = nullptr, uint32_t count = 0,
                      uint32_t pause = 0)
    {
        const EFDeltaTime t = {dt, dt, dt, 1.0f};
        Engine().Step(t, views, count, pause);
        Engine().PostRender();
    }
    static uint32_t Particles(particle_engine::ParticleEmitter* e) { return e->GetParticleState()->GetNbParticles(); }

    // A further definition, made as MakeDefinition makes them, that outlives the test's emitters.
    particle_engine::ParticleEmitterDefinition& Another()
    {
        mMore.emplace_back();
        MakeDefinition(mMore.back());
        return mMore.back();
    }

    static constexpr unsigned long kNodes = 200000;
    std::unique_ptr<memory::ObjectPoolGeneric> mpNodes;
    std::unique_ptr<memory::ObjectPoolGeneric> mpEmitters;
    particle_engine::ParticleEmitterDefinition mDef;
    std::deque<particle_engine::ParticleEmitterDefinition> mMore;
    static std::string sReports;
};
}  // namespace particletest
