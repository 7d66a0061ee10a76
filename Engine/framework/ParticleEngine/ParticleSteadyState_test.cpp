// A steady scene allocates nothing: after warm-up, 1,000 frames of 100 emitters of every kind (particles
// born, spawned and retired every frame, stepped and filed for two cameras) make no heap allocation at all. This executable counts
// every allocation of the process through its own global operator new; the pools' chunk counts show that
// the particle and emitter pools did not grow either.
#include <atomic>
#include <cstdlib>
#include <new>

#include "Engine/framework/ParticleEngine/ParticleTest_testutil.h"
#include "Libraries/Base/Math/EGFrustum.h"

namespace
{
std::atomic<uint64_t> gAllocations{0};
}

// The sanitizer build keeps its own allocation operators (it checks every allocation itself); there the
// count is not kept and only the pools are looked at.
#if !defined(__SANITIZE_ADDRESS__)
constexpr bool kCounting = true;
void* operator new(std::size_t size)
{
    ++gAllocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
    {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#else
constexpr bool kCounting = false;
#endif

namespace
{
using namespace particle_engine;
using SteadyStateTest = particletest::ParticleTest;

TEST_F(SteadyStateTest, AThousandFramesOfAHundredEmittersAllocateNothing)
{
    EGFrustum all;
    for (EGPlane& p : all.mPlanes)
    {
        p.mNormal = DTVector3d(0, 0, 1);
        p.mfDistance = 1.0e9f;
    }
    const ParticleCameraView views[2] = {{&views[0], DTVector3d(0, 0, -20), &all},
                                         {&views[1], DTVector3d(5, 0, -20), &all}};
    // Looping emitters with forces, particles living half a second at 30 a second each.
    mDef.muiProcessFlags |= kWind | kAttractor | kCollisionPlanes;
    mDef.muiNbStepProcesses = 5;
    mDef.muiBehaviorFlags |= kBehaviorLoop;
    mDef.mfDuration = 1.0f;
    mDef.mfLoopPeriod = 1.25f;
    mDef.mfEmissionRate = 30.0f;
    mDef.mfLife = 0.5f;
    mDef.mfSpeed = 2.0f;
    mDef.mAcceleration = DTVector3d(0, -9.8f, 0);
    mDef.muiNbCollisionPlanes = 1;
    mDef.mCollisionPlaneNormals[0] = DTVector3d(0, 1, 0);
    mDef.mfCollisionPlaneDist[0] = -1.0f;
    mDef.muiNbAttractors = 1;
    mDef.mAttractors[0] = {DTVector3d(0, 1, 0), 2.0f, 0.5f};
    mDef.mWindVelocity = DTVector3d(1, 0, 0);
    // Among them every kind of state and source: complex particles that bubble and spawn into their own
    // emitter, stateless ones, the interpolating source, and clones of the complex ones.
    ParticleEmitterDefinition& complex = Another();
    static_cast<ParticleEmitterDefinitionFields&>(complex) = mDef;
    complex.muiProcessFlags = kSourceStd | kIntegratorEuler | kBubbleMotion | kOutput3DComplex;
    complex.muiNbStepProcesses = 3;
    complex.muiParticleStateType = kStateComplex;
    complex.mBubbleAmplitude = DTVector3d(0.5f, 0.5f, 0.5f);
    complex.mfBubbleFrequency = 2.0f;
    complex.mSpawnDefinition = &complex;
    complex.mfSpawnValue = 0.5f;
    complex.muiSpawnCount = 2;
    ParticleEmitterDefinition& stateless = Another();
    static_cast<ParticleEmitterDefinitionFields&>(stateless) = mDef;
    stateless.muiProcessFlags = kSourceStateless | kOutput2DStateless;
    stateless.muiNbStepProcesses = 1;
    stateless.muiParticleStateType = kStateStateless;
    ParticleEmitterDefinition& interpolating = Another();
    static_cast<ParticleEmitterDefinitionFields&>(interpolating) = mDef;
    interpolating.muiProcessFlags = kSourceInterpolating | kIntegratorEuler | kOutput2D;
    interpolating.muiNbStepProcesses = 2;
    interpolating.muiBehaviorFlags |= kBehaviorInheritVelocity | kBehaviorInterpolateOrientation;
    ParticleEmitter* lastComplex = nullptr;
    for (int i = 0; i < 100; ++i)
    {
        DTMatrix at = DTMatrix::Identity();
        at[3][0] = float(i % 10);
        at[3][2] = float(i / 10);
        ParticleEmitter* e = nullptr;
        switch (i % 5)
        {
        case 0:
            e = lastComplex = Add(complex, nullptr, 0, &at);
            break;
        case 1:
            e = Add(stateless, nullptr, 0, &at);
            break;
        case 2:
            e = Add(interpolating, nullptr, 0, &at);
            break;
        case 3:
            e = Engine().AddEmitter(&complex, &at, nullptr, nullptr, 0, false, lastComplex);
            break;
        default:
            e = Add(mDef, nullptr, 0, &at);
            break;
        }
        ASSERT_TRUE(e->IsBuilt()) << i << sReports;
        ASSERT_NE(Engine().GetEmitter(e->GetUid()), nullptr);
    }
    const EFDeltaTime t = {1.0f / 60.0f, 1.0f / 60.0f, 1.0f / 60.0f, 1.0f};
    for (int frame = 0; frame < 200; ++frame)
    {
        Engine().Step(t, views, 2, 0);
        Engine().PostRender();
    }
    const unsigned long nodeCapacity = mpNodes->GetCapacity();
    const uint64_t before = gAllocations.load();
    uint64_t particles = 0;
    for (int frame = 0; frame < 1000; ++frame)
    {
        Engine().Step(t, views, 2, 0);
        particles += ParticleStatistics::mui32NbUsageOfParticles;
        Engine().PostRender();
    }
    if (kCounting)
    {
        EXPECT_EQ(gAllocations.load() - before, 0u);
    }
    EXPECT_EQ(mpNodes->GetCapacity(), nodeCapacity);
    // Particles were there all along (about 60 stored emitters x 30 x 0.5 x 0.8 at a time, complex ones
    // taking two nodes).
    EXPECT_GT(particles / 1000, 500u);
}
}  // namespace
