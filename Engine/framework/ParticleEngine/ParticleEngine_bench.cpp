// Particles updated per second: 100,000 particles of the demo fountain's processes (Euler integration under
// gravity, a ground plane that reflects them, the standard source) stepped by the engine, against a minimal
// structure-of-arrays loop of the same arithmetic in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Engine/framework/ParticleEngine/ParticleEmitter.h"
#include "Engine/framework/ParticleEngine/ParticleEmitterDefinition.h"
#include "Engine/framework/ParticleEngine/ParticleEngine.h"
#include "Engine/framework/ParticleEngine/ParticleTest_testutil.h"
#include "Engine/framework/Timing/EFDeltaTime.h"
#include "Libraries/Base/Math/EGFrustum.h"
#include "Libraries/Base/Memory/ObjectPool.h"

using namespace particle_engine;

namespace
{
const uint32_t kParticles = 100000;
// Each emitter carries 100000 / 100 = 1000 particles.
const uint32_t kEmitters = 100;
const float kDt = 1.0f / 60.0f;

// Heights and speeds that keep the particles bouncing for ever (a bounce of 1).
void Start(uint32_t i, float& y, float& vx, float& vy)
{
    // Heights run from 1.0 to 5.8, sideways speeds from -0.6 to 0.6 and upward speeds from -2.0 to
    // 3.6. The three divisors are distinct primes, so a combination repeats only after 97 * 13 *
    // 29 = 36569 particles.
    y = 1.0f + float(i % 97) * 0.05f;
    vx = float(i % 13) * 0.1f - 0.6f;
    vy = float(i % 29) * 0.2f - 2.0f;
}

void BM_EngineStepsFountainParticles(benchmark::State& state)
{
    // Both pools and the definition are locals that the emitters use, so the engine must be
    // terminated before this function returns.
    memory::ObjectPool<ParticleStd_LL> nodes(kParticles + 1024, 0.0f);
    memory::ObjectPoolGeneric emitters(sizeof(ParticleEmitter), kEmitters, 0.0f);
    ParticleEngine::SetPools(&nodes, &emitters);
    ParticleEmitterDefinition def;
    particletest::MakeDefinition(def);
    def.muiProcessFlags |= kCollisionPlanes;
    def.muiNbStepProcesses = 3;
    def.muiBehaviorFlags = 0;  // not emitting: the particles stay as they are given
    // No particle reaches this age during the run, so the count stays constant and Step never
    // finds an emitter empty and puts it to sleep.
    def.mfLife = 1.0e9f;
    def.mAcceleration = DTVector3d(0.0f, -9.8f, 0.0f);
    def.muiNbCollisionPlanes = 1;
    def.mCollisionPlaneNormals[0] = DTVector3d(0, 1, 0);
    def.mfCollisionPlaneBounce[0] = 1.0f;
    ParticleEngine& engine = *ParticleEngine::GetInstance();
    uint32_t i = 0;
    for (uint32_t e = 0; e < kEmitters; ++e)
    {
        ParticleEmitter* emitter = engine.AddEmitter(&def, nullptr, nullptr, nullptr, 0, false, nullptr);
        engine.StartEmitter(emitter);
        emitter->GetEmitterState().PauseEmission();  // active, nothing more emitted
        for (uint32_t k = 0; k < kParticles / kEmitters; ++k, ++i)
        {
            float y, vx, vy;
            Start(i, y, vx, vy);
            emitter->GetParticleState()->EmitParticle(DTVector3d(0, y, 0), DTVector3d(vx, vy, 0), 0.0f, false);
        }
    }
    EGFrustum all;
    for (EGPlane& p : all.mPlanes)
    {
        // Every plane is the same one, set 1e9 away, far beyond where the particles move.
        p.mNormal = DTVector3d(0, 0, 1);
        p.mfDistance = 1.0e9f;
    }
    // The frustum's address doubles as the camera key. Step only stores the key, and Render, which
    // compares it, is not called here.
    const ParticleCameraView view = {&all, DTVector3d(0, 0, -10), &all};
    const EFDeltaTime t = {kDt, kDt, kDt, 1.0f};
    for (auto _ : state)
    {
        engine.Step(t, &view, 1, 0);
        // Empties the batch so that emitters do not pile up in it from one iteration to the next.
        engine.PostRender();
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
    // Emitters are destroyed while their pools are still set and alive, and only then are the
    // pointers cleared.
    engine.Terminate();
    ParticleEngine::SetPools(nullptr, nullptr);
}
BENCHMARK(BM_EngineStepsFountainParticles)->Unit(benchmark::kMicrosecond);

void BM_PlainLoopStepsFountainParticles(benchmark::State& state)
{
    std::vector<float> px(kParticles, 0.0f), py(kParticles), pz(kParticles, 0.0f), vx(kParticles), vy(kParticles),
        vz(kParticles, 0.0f), age(kParticles, 0.0f), life(kParticles, 1.0e9f);
    for (uint32_t i = 0; i < kParticles; ++i)
    {
        Start(i, py[i], vx[i], vy[i]);
    }
    // Gravity is multiplied by the time step once, giving about -0.163 per step, so the loop only
    // adds it.
    const float gx = 0.0f, gy = -9.8f * kDt, gz = 0.0f;
    const float nx = 0.0f, ny = 1.0f, nz = 0.0f, d = 0.0f, bounce = 1.0f;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kParticles; ++i)
        {
            age[i] += kDt;
            if (age[i] >= life[i])
            {
                continue;
            }
            // Velocity is updated before position, so the move already uses the new speed.
            vx[i] += gx;
            vy[i] += gy;
            vz[i] += gz;
            px[i] += vx[i] * kDt;
            py[i] += vy[i] * kDt;
            pz[i] += vz[i] * kDt;
        }
        for (uint32_t i = 0; i < kParticles; ++i)
        {
            if (px[i] * nx + py[i] * ny + pz[i] * nz < d)
            {
                // The speed into the plane. At height -0.05 with vertical speed -6, vn is 6: the
                // position gains 6 / 60 = 0.1 and ends at 0.05, and the speed gains 6 * 2 and
                // becomes 6, a full reflection.
                const float vn = -(vx[i] * nx + vy[i] * ny + vz[i] * nz);
                px[i] += nx * vn * kDt;
                py[i] += ny * vn * kDt;
                pz[i] += nz * vn * kDt;
                vx[i] += nx * vn * (1.0f + bounce);
                vy[i] += ny * vn * (1.0f + bounce);
                vz[i] += nz * vn * (1.0f + bounce);
            }
        }
        // Together these make the compiler treat the arrays as read, so the loops cannot be
        // optimized away.
        benchmark::DoNotOptimize(py.data());
        benchmark::ClobberMemory();
    }
    // Counts particles the same way as the engine benchmark, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_PlainLoopStepsFountainParticles)->Unit(benchmark::kMicrosecond);
}  // namespace
