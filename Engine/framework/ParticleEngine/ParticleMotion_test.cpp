// Motion: each integrator and force process over 1,000 steps against the closed form of the same discrete
// motion or a double-precision run of it (the noise field sampled here from its table), and the retirement
// rules of ages, planes and attractors.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/framework/ParticleEngine/ParticleTest_testutil.h"

using namespace particle_engine;
using particletest::ParticleTest;

namespace
{
// Expected positions and velocities are kept in double, so the reference runs gather far less
// rounding than the float particles they are compared with.
struct V3
{
    double x, y, z;
};

// Steps single processes by hand instead of through the engine, so a test decides which processes
// run, in what order and how often. OneParticle sets up the emitter and its particle, Run makes
// one step of one process.
class MotionTest : public ParticleTest
{
protected:
    // An emitter that emits nothing by itself, holding one particle at pos with vel.
    ParticleStd_LL* OneParticle(uint32_t extraFlags, const DTVector3d& pos, const DTVector3d& vel)
    {
        // The extra flags are ORed into mDef and stay there: a later OneParticle(0, ...) in the
        // same test still has the processes asked for earlier.
        mDef.muiBehaviorFlags = 0;
        mDef.muiProcessFlags |= extraFlags;
        // The step process count has to agree with the flags just changed, so it is worked out
        // again before the emitter is added.
        ChooseProcessFlags(mDef.muiProcessFlags, nullptr, &mDef.muiNbStepProcesses, nullptr);
        mpEmitter = Add(mDef);
        EXPECT_NE(mpEmitter->GetParticleState(), nullptr) << sReports;
        mpEmitter->GetParticleState()->EmitParticle(pos, vel, 0.0f, false);
        // The pointer leads into the emitter's own list. It may be read only while the particle
        // lives, so a test that retires it must take what it needs first.
        return *mpEmitter->GetParticleList()->GetFirstParticle();
    }
    // Calls the shared process object directly with this emitter's state and particles. Nothing
    // else runs, so no source emits and no output draws between two steps.
    void Run(uint32_t flag, float dt)
    {
        const EFDeltaTime t = {dt, dt, dt, 1.0f};
        ParticleProcess::Get(flag)->Step(t, mpEmitter, mpEmitter->GetEmitterState(),
                                         *mpEmitter->GetParticleState(), 0);
    }
    // The tolerance is absolute and the same on the three axes; callers scale it by the size of
    // the motion.
    static void ExpectNear(const DTVector3d& got, const V3& want, double tolerance, int step)
    {
        EXPECT_NEAR(got.x, want.x, tolerance) << "step " << step;
        EXPECT_NEAR(got.y, want.y, tolerance) << "step " << step;
        EXPECT_NEAR(got.z, want.z, tolerance) << "step " << step;
    }
    // The noise field in double precision, from the engine's table.
    static double Sample(const float* table, double x)
    {
        // The cast truncates toward zero, so a negative x lies below i and its other neighbour is
        // i - 1. For x = -0.25: i = 0, j = -1, w = 0.25, giving 0.75 * table[0] + 0.25 *
        // table[511], as the mask wraps -1 to 511.
        const int32_t i = int32_t(x);
        int32_t j;
        double w;
        if (x < i)
        {
            j = i - 1;
            w = i - x;
        }
        else
        {
            j = i + 1;
            w = x - i;
        }
        return (1 - w) * table[uint32_t(i) & 511] + w * table[uint32_t(j) & 511];
    }
    // Repeats ChaoticField::GetFieldValue with the same coefficients and the engine's own float
    // table, so a difference from the engine comes from float arithmetic and not from other noise.
    static double Field(double a, double b, double c, double d)
    {
        const float* t = ChaoticField::Instance().mfTable;
        const double s = c + (b + (d + a));
        const double v = 1.3913431 * c - 1.333223 * b - 0.9443441 * a - 0.86666423 * d;
        return Sample(t, s) + Sample(t, v);
    }
    // The emitter of the latest OneParticle call, which Run steps. A new call overwrites it, so
    // tests remove the old emitter first.
    ParticleEmitter* mpEmitter = nullptr;
    static constexpr int kSteps = 1000;
    // A power of two, so summed ages are exact in float: 1,000 steps give exactly 15.625 seconds,
    // and a life of 2 * kDt is met exactly on the second step.
    static constexpr float kDt = 1.0f / 64.0f;
};

TEST_F(MotionTest, ConstantAccelerationFollowsItsClosedFormToRounding)
{
    // These components are exact in binary (9.8125 is 157 / 16), so the float definition and the
    // double formula start from equal numbers.
    mDef.mAcceleration = DTVector3d(0.5f, -9.8125f, 0.25f);
    ParticleStd_LL* p = OneParticle(0, DTVector3d(1, 10, -2), DTVector3d(3, 5, -1));
    const double dt = kDt;
    for (int n = 1; n <= kSteps; ++n)
    {
        Run(kIntegratorEuler, kDt);
        if (n % 100 == 0)
        {
            // v_n = v0 + n g dt; p_n = p0 + n dt v0 + g dt^2 n (n + 1) / 2.
            const double k = n * (n + 1) / 2.0 * dt * dt;
            // The sum is n (n + 1) / 2 and not n (n - 1) / 2 because the integrator moves by the
            // velocity it has just updated. At n = 100, k = 5050 / 4096, about 1.2329, so y = 10 +
            // 7.8125 - 12.098, about 5.715.
            const V3 want = {1 + n * dt * 3 + 0.5 * k, 10 + n * dt * 5 - 9.8125 * k, -2 - n * dt + 0.25 * k};
            // Float error grows with the size of the numbers added, so the tolerance follows the
            // distance from the origin.
            const double scale = std::fabs(want.x) + std::fabs(want.y) + std::fabs(want.z);
            ExpectNear(p->mPos, want, 4e-6 * scale, n);
        }
    }
    // p is read after the last step, so the definition's life has to exceed 15.625 seconds.
    EXPECT_FLOAT_EQ(p->mfAge, kSteps * kDt);
}

TEST_F(MotionTest, DragFollowsTheClosedFormOfTheDampedStepAndNearsTheContinuousMotion)
{
    // The advanced integrator replaces the plain one. With both flags set the chain would hold two
    // integrators.
    mDef.muiProcessFlags &= ~kIntegratorEuler;
    mDef.mAcceleration = DTVector3d(0, -9.8125f, 0);
    mDef.mfDrag = 0.8f;
    ParticleStd_LL* p = OneParticle(kIntegratorEulerAdvanced, DTVector3d(0, 0, 0), DTVector3d(4, 12, 0));
    const double dt = kDt, c = 0.8, g = -9.8125;
    // The damping of one step, exp(-0.0125), about 0.98758.
    const double k = std::exp(-c * dt);
    for (int n = 1; n <= kSteps; ++n)
    {
        Run(kIntegratorEulerAdvanced, kDt);
        if (n % 100 == 0)
        {
            // v_{n+1} = (v_n + g dt) k: fixed point v* = g dt k / (1 - k), v_n = v* + (v0 - v*) k^n.
            const double vs = g * dt * k / (1 - k);
            // The start velocity fades by k at every step while the fixed point stays, so the
            // position is n steps of vs plus the fading part summed as a geometric series.
            const double kn = std::pow(k, n);
            const double sum = k * (1 - kn) / (1 - k);  // k + k^2 + ... + k^n
            const V3 want = {dt * 4 * sum, dt * (n * vs + (12 - vs) * sum), 0};
            ExpectNear(p->mPos, want, 2e-5 * (std::fabs(want.x) + std::fabs(want.y)), n);
            // The continuous motion under the same drag, within the step's first-order error.
            const double t = n * dt, e = std::exp(-c * t), vt = g / c;
            // The falling speed settles at g / c = -12.266 here and at vs = -12.189 in the stepped
            // motion. That gap of about 0.6 percent is why this check allows 2 percent where the
            // discrete one allows 0.002 percent.
            const V3 continuous = {4 * (1 - e) / c, vt * t + (12 - vt) * (1 - e) / c, 0};
            ExpectNear(p->mPos, continuous, 0.02 * (std::fabs(continuous.x) + std::fabs(continuous.y)), n);
        }
    }
    // Without drag the advanced integrator moves exactly as the plain one.
    ParticleEmitterDefinition& plain = Another();
    plain.muiBehaviorFlags = 0;
    plain.muiProcessFlags = kSourceStd | kIntegratorEulerAdvanced | kOutput2D;
    plain.mAcceleration = DTVector3d(1, 2, 3);
    ParticleEmitter* a = Add(plain);
    plain.mfDrag = 0.0f;
    a->GetParticleState()->EmitParticle(DTVector3d(1, 1, 1), DTVector3d(2, 0, -1), 0, false);
    ParticleStd_LL* q = *a->GetParticleList()->GetFirstParticle();
    // A copy by value, moved by hand below in the same float type and the same order: velocity
    // first, then position by the new velocity.
    ParticleStd_LL copy = *q;
    const EFDeltaTime t = {kDt, kDt, kDt, 1};
    for (int n = 0; n < 50; ++n)
    {
        ParticleProcess::Get(kIntegratorEulerAdvanced)->Step(t, a, a->GetEmitterState(), *a->GetParticleState(), 0);
        copy.mVel += plain.mAcceleration * kDt;
        copy.mPos += copy.mVel * kDt;
    }
    // Exact comparison is right here: exp(0) is exactly 1, and multiplying by 1 changes no bit of
    // the velocity.
    EXPECT_EQ(q->mPos.x, copy.mPos.x);
    EXPECT_EQ(q->mPos.y, copy.mPos.y);
    EXPECT_EQ(q->mPos.z, copy.mPos.z);
}

TEST_F(MotionTest, AttractorWindAndTurbulenceFollowADoublePrecisionRun)
{
    // One force process and how far the float run may stray from the double one.
    struct Case
    {
        const char* mName;
        uint32_t mFlag;
        double mTolerance;  // of the distance travelled
    };
    const Case cases[] = {
        {"attractor", kAttractor, 1e-4}, {"wind", kWind, 1e-4}, {"turbulence", kTurbulence, 1e-3}};
    for (const Case& c : cases)
    {
        // OneParticle ORs its flags into mDef, so the definition is made anew for every case;
        // otherwise the forces of earlier cases would stay in the chain.
        particletest::MakeDefinition(mDef);
        mDef.muiNbAttractors = 1;
        mDef.mAttractors[0] = {DTVector3d(5, 0, 0), 3.0f, 0.25f};
        mDef.mWindVelocity = DTVector3d(1, 0, -0.5f);
        mDef.mWindNoise = DTVector3d(0.5f, 0.25f, 0.5f);
        mDef.mfWindGust = 0.5f;
        mDef.mfWindFrequency = 2.0f;
        mDef.mTurbulenceAmplitude = DTVector3d(2, 1, 2);
        mDef.mTurbulenceScale = DTVector3d(0.5f, 0.5f, 0.5f);
        mDef.mfTurbulenceFrequency = 1.5f;
        // The noise times are shared by all emitters and outlive them, while tau below starts at 0
        // in every case.
        ResetProcessTimes();
        ParticleStd_LL* p = OneParticle(c.mFlag, DTVector3d(-3, 1, 2), DTVector3d(0, 1, 0));
        V3 pos = {-3, 1, 2}, vel = {0, 1, 0};
        double tau = 0;
        const double dt = kDt;
        for (int n = 1; n <= kSteps; ++n)
        {
            // Integrator first, force second: the force changes a velocity that moves the particle
            // in the next step. The reference below therefore moves pos before it touches vel, and
            // adds no acceleration of its own.
            Run(kIntegratorEuler, kDt);
            Run(c.mFlag, kDt);
            pos = {pos.x + vel.x * dt, pos.y + vel.y * dt, pos.z + vel.z * dt};
            if (c.mFlag == kAttractor)
            {
                const V3 d = {5 - pos.x, -pos.y, -pos.z};
                double d2 = d.x * d.x + d.y * d.y + d.z * d.z;
                // The squared distance is held at the attractor's minimum, which keeps the pull
                // finite near its centre.
                d2 = d2 < 0.25 ? 0.25 : d2;
                const double f = 3.0 / d2 * dt;
                vel = {vel.x + d.x * f, vel.y + d.y * f, vel.z + d.z * f};
            }
            else if (c.mFlag == kWind)
            {
                // Wind samples the field by time alone, so position plays no part. The sample nx
                // is used twice, for the gust on the whole wind and for the noise along x.
                const double T = tau * 2.0;
                const double nx = Field(0, 0, 0, T), ny = Field(kFieldOffsetY, 0, 0, T),
                             nz = Field(kFieldOffsetZ, 0, 0, T);
                const double gust = 1 + 0.5 * nx;
                vel = {vel.x + (1 * gust + 0.5 * nx) * dt, vel.y + (0.25 * ny) * dt,
                       vel.z + (-0.5 * gust + 0.5 * nz) * dt};
                // Advanced after use, as the process does after its walk: the first step samples
                // at time 0.
                tau += dt;
            }
            else
            {
                // Turbulence samples at the position the integrator has just reached, so pos must
                // already be moved here.
                const double a = pos.x * 0.5, b = pos.y * 0.5, cc = pos.z * 0.5, d = tau * 1.5;
                vel = {vel.x + Field(a, b, cc, d) * dt * 2, vel.y + Field(kFieldOffsetY + a, b, cc, d) * dt * 1,
                       vel.z + Field(kFieldOffsetZ + a, b, cc, d) * dt * 2};
                tau += dt;
            }
        }
        const double travelled = std::fabs(pos.x + 3) + std::fabs(pos.y - 1) + std::fabs(pos.z - 2);
        // The tolerance below is a share of this distance; a particle that hardly moved would make
        // the comparison say little.
        EXPECT_GT(travelled, 1.0) << c.mName;
        ExpectNear(p->mPos, pos, c.mTolerance * travelled + 1e-4, kSteps);
        Engine().RemoveEmitter(mpEmitter);
    }
}

// Runs a bouncing particle beside a double reference, then checks single steps: one with a
// retiring plane, one with two planes hit together.
TEST_F(MotionTest, PlanesReflectWithTheirBounceAndRetireWhenAsked)
{
    mDef.mAcceleration = DTVector3d(0, -9.8125f, 0);
    mDef.muiNbCollisionPlanes = 1;
    mDef.mCollisionPlaneNormals[0] = DTVector3d(0, 1, 0);
    mDef.mfCollisionPlaneBounce[0] = 0.5f;
    ParticleStd_LL* p = OneParticle(kCollisionPlanes, DTVector3d(0, 2, 0), DTVector3d(1, 0, 0));
    V3 pos = {0, 2, 0}, vel = {1, 0, 0};
    const double dt = kDt;
    int bounces = 0;
    for (int n = 1; n <= kSteps; ++n)
    {
        Run(kIntegratorEuler, kDt);
        Run(kCollisionPlanes, kDt);
        vel.y += -9.8125 * dt;
        pos = {pos.x + vel.x * dt, pos.y + vel.y * dt, pos.z};
        // The push of -vel.y * dt undoes this step's fall, so the particle returns to the height
        // it had before. With vel.y = -6 it goes back up by 0.09375 and leaves at 3.
        if (pos.y < 0)
        {
            // Pushed back by the normal speed times the step; the normal speed turns to -bounce times it.
            pos.y += -vel.y * dt;
            vel.y = -0.5 * vel.y;
            ++bounces;
        }
        // Bounds how far below the plane a step may leave the particle: 10 units a second for one
        // step, 0.15625.
        ASSERT_GE(p->mPos.y, -10.0 * kDt) << n;
    }
    // Makes sure the reference really met the plane several times.
    EXPECT_GE(bounces, 3);
    ExpectNear(p->mPos, pos, 1e-3 * (std::fabs(pos.x) + 2), kSteps);

    // Retiring planes reflect and retire in the same step; two planes average their normals and bounces.
    Engine().RemoveEmitter(mpEmitter);
    mDef.muiCoordinateFlags = kRetireOnPlane;
    // No flag needs passing: mDef still holds kCollisionPlanes from the first call. The particle
    // starts behind the plane, so one step is enough.
    OneParticle(0, DTVector3d(0, -1, 0), DTVector3d(0, -1, 0));
    Run(kCollisionPlanes, kDt);
    EXPECT_EQ(Particles(mpEmitter), 0u);
    Engine().RemoveEmitter(mpEmitter);
    mDef.muiCoordinateFlags = 0;
    mDef.muiNbCollisionPlanes = 2;
    mDef.mCollisionPlaneNormals[1] = DTVector3d(1, 0, 0);
    mDef.mfCollisionPlaneBounce[1] = 1.0f;
    ParticleStd_LL* q = OneParticle(0, DTVector3d(-1, -1, 0), DTVector3d(-2, -2, 0));
    // Both planes are hit. The speed along n is -4 / sqrt(2), about -2.828; times -0.75 it is
    // 2.121, which is 1.5 on each of x and y.
    Run(kCollisionPlanes, kDt);
    // n = (1, 1) / sqrt(2), e = 0.75: the velocity along n turns to -0.75 of itself.
    EXPECT_NEAR(q->mVel.x, 1.5, 1e-5);
    EXPECT_NEAR(q->mVel.y, 1.5, 1e-5);
}

// Covers the two other ways to retire: an age reaching the life, and a particle inside an
// attractor's minimum distance.
TEST_F(MotionTest, AgesRetireAtTheirLifeAndAttractorsRetireOnArrival)
{
    mDef.mAcceleration = DTVector3d(0, 1, 0);
    ParticleStd_LL* p = OneParticle(0, DTVector3d(0, 0, 0), DTVector3d(0, 0, 0));
    p->mfLifeSpan = 2 * kDt;
    Run(kIntegratorEuler, kDt);
    EXPECT_EQ(Particles(mpEmitter), 1u);
    // Saved now because the next step retires the particle, after which p must not be read.
    const float y = p->mPos.y;
    Run(kIntegratorEuler, kDt);  // the age reaches the life exactly: retired, not moved
    EXPECT_EQ(Particles(mpEmitter), 0u);
    EXPECT_GT(y, 0.0f);
    Engine().RemoveEmitter(mpEmitter);

    // Inside the first attractor's minimum distance: retired, the second not considered.
    mDef.muiNbAttractors = 2;
    mDef.muiCoordinateFlags = kRetireOnAttractor;
    // The third value is the squared minimum distance. The first particle is 0.5 away, so 0.25 < 1
    // retires it; the one emitted next, at x = 4, has 16 and stays.
    mDef.mAttractors[0] = {DTVector3d(0, 0, 0), 1.0f, 1.0f};
    mDef.mAttractors[1] = {DTVector3d(9, 0, 0), 1.0f, 1.0f};
    OneParticle(kAttractor, DTVector3d(0.5f, 0, 0), DTVector3d(0, 0, 0));
    mpEmitter->GetParticleState()->EmitParticle(DTVector3d(4, 0, 0), DTVector3d(0, 0, 0), 0, false);
    Run(kAttractor, kDt);
    EXPECT_EQ(Particles(mpEmitter), 1u);
    // The other is pulled by both: d / d^2 x strength x dt, (-4 / 16 + 5 / 25) / 64.
    EXPECT_FLOAT_EQ((*mpEmitter->GetParticleList()->GetFirstParticle())->mVel.x, -0.05f * kDt);
}

// The engine runs an emitter's integrator and forces in one walk over its particles. Over a table of
// chains (both integrators, one and two planes, retiring planes and attractors, the noise forces, complex
// particles with their bubble seeds, a self-spawning chain that must keep its walks apart), 300 particles
// that bounce, get pulled and expire are stepped 90 frames both ways: every frame, the same particles
// with the same bits, and the same draws of the particle generator.
TEST_F(MotionTest, OneWalkOverAChainGivesTheBitsOfItsProcessesOneByOne)
{
    // One process chain with the definition settings that matter to it, and the count
    // StepMotionProcesses must return for it.
    struct Chain
    {
        const char* mName;
        uint32_t mFlags;
        uint32_t mState;
        uint32_t mPlanes;
        uint32_t mAttractors;
        uint32_t mCoordinateFlags;
        bool mSelfSpawn;
        uint32_t mInOneWalk;  // processes run by the one walk (0: it leaves the chain to run one by one)
    };
    const Chain chains[] = {
        {"euler, plane", kIntegratorEuler | kCollisionPlanes, kStateStd, 1, 0, 0, false, 2},
        {"drag, two retiring planes", kIntegratorEulerAdvanced | kCollisionPlanes, kStateStd, 2, 0, kRetireOnPlane,
         false, 2},
        {"euler, plane, wind, turbulence, retiring attractors",
         kIntegratorEuler | kCollisionPlanes | kWind | kTurbulence | kAttractor, kStateStd, 1, 2, kRetireOnAttractor,
         false, 5},
        {"drag, wind", kIntegratorEulerAdvanced | kWind, kStateStd, 0, 0, 0, false, 2},
        {"complex: euler, two planes, bubble, attractor",
         kIntegratorEuler | kCollisionPlanes | kBubbleMotion | kAttractor, kStateComplex, 2, 1, 0, false, 4},
        {"complex, self-spawning: euler, plane, bubble", kIntegratorEuler | kCollisionPlanes | kBubbleMotion,
         kStateComplex, 1, 0, 0, true, 0},
    };
    constexpr int kFrames = 90;
    constexpr uint32_t kCount = 300;
    const float dt = 1.0f / 60.0f;
    const EFDeltaTime t = {dt, dt, dt, 1.0f};
    // The table is filled with numbers from the particle generator on first use. Built inside the
    // first run, it would shift that run's draws against the second's.
    ChaoticField::Instance();
    for (const Chain& c : chains)
    {
        ParticleEmitterDefinition& d = Another();
        d.muiBehaviorFlags = 0;
        d.muiParticleStateType = c.mState;
        d.muiProcessFlags = kSourceStd | kOutput2D | c.mFlags;
        ChooseProcessFlags(d.muiProcessFlags, nullptr, &d.muiNbStepProcesses, nullptr);
        // The run lasts 90 / 60 = 1.5 seconds, longer than this base life, so deaths happen during
        // the walks.
        d.mfLife = 1.0f;
        d.mfLifeSpread = 0.5f / kSpreadScale;
        d.mAcceleration = DTVector3d(0.0f, -9.8f, 0.0f);
        d.mfDrag = 0.5f;
        d.muiNbCollisionPlanes = c.mPlanes;
        d.mCollisionPlaneNormals[0] = DTVector3d(0, 1, 0);
        d.mfCollisionPlaneDist[0] = 0.0f;
        d.mfCollisionPlaneBounce[0] = 0.7f;
        d.mCollisionPlaneNormals[1] = DTVector3d(0.6f, 0.8f, 0);
        d.mfCollisionPlaneDist[1] = -0.5f;
        d.mfCollisionPlaneBounce[1] = 0.4f;
        d.muiNbAttractors = c.mAttractors;
        d.mAttractors[0] = {DTVector3d(0.5f, 0.5f, 0), 2.0f, 0.01f};
        // A negative strength pushes particles away, so this chain has both signs of the force.
        d.mAttractors[1] = {DTVector3d(-1, 1, 0.5f), -1.0f, 0.04f};
        d.muiCoordinateFlags = c.mCoordinateFlags;
        d.mWindVelocity = DTVector3d(1, 0, 0);
        d.mfWindGust = 0.5f;
        d.mfWindFrequency = 1.0f;
        d.mWindNoise = DTVector3d(0.2f, 0.2f, 0.2f);
        d.mTurbulenceScale = DTVector3d(1, 1, 1);
        d.mTurbulenceAmplitude = DTVector3d(0.5f, 0.5f, 0.5f);
        d.mfTurbulenceFrequency = 1.0f;
        d.mBubbleAmplitude = DTVector3d(0.1f, 0.1f, 0.1f);
        d.mfBubbleFrequency = 2.0f;
        if (c.mSelfSpawn)
        {
            // The definition spawns itself: a death adds particles to the very list being walked,
            // and StepMotionProcesses must decline such a chain.
            d.mSpawnDefinition = &d;
            d.mfSpawnValue = 1.0f;
            d.muiSpawnCount = 2;
        }
        ParticleEmitter* runs[2] = {Add(d), Add(d)};
        std::vector<std::vector<uint8_t>> frames[2];
        int afterDraw[2] = {};
        for (int r = 0; r < 2; ++r)
        {
            ParticleEmitter* e = runs[r];
            ASSERT_TRUE(e->IsBuilt()) << c.mName << ": " << sReports;
            // Both runs need the same noise time and the same generator state; the first run has
            // moved both on.
            ResetProcessTimes();
            SeedParticlesRand(11);
            for (uint32_t i = 0; i < kCount; ++i)
            {
                // 21, 17 and 5 share no factor, so positions repeat only after 1,785 particles and
                // these 300 all differ. x runs from -2 to 2 and y from 0.05 to 1.65.
                const DTVector3d pos(float(i % 21) * 0.2f - 2.0f, 0.05f + float(i % 17) * 0.1f, float(i % 5) * 0.1f);
                const DTVector3d vel(float(i % 7) - 3.0f, float(i % 11) * 0.5f - 3.0f, float(i % 3) - 1.0f);
                e->GetParticleState()->EmitParticle(pos, vel, 0.0f, false);
            }
            ParticleStateStd& s = *e->GetParticleList();
            for (int f = 0; f < kFrames; ++f)
            {
                uint32_t i = 0;
                if (r == 0)
                {
                    // What the emitter's step runs.
                    i = StepMotionProcesses(t, e, s);
                    ASSERT_EQ(i, c.mInOneWalk) << c.mName;
                }
                // Continues after the processes the one walk has done. In the second run, or when
                // the walk declined with 0, this loop runs the whole chain.
                for (; i < e->muiNbStepProcesses; ++i)
                {
                    e->mapStepProcesses[i]->Step(t, e, e->GetEmitterState(), s, 0);
                }
                std::vector<uint8_t> bytes;
                for (ParticleStd_LL* p = *s.GetFirstParticle(); p != nullptr; p = *s.GetNextParticle(p))
                {
                    const uint8_t* b = reinterpret_cast<const uint8_t*>(p);
                    // Copies the fields ahead of the link: the links are addresses and differ
                    // between two emitters even when the particles agree.
                    bytes.insert(bytes.end(), b, b + offsetof(ParticleStd_LL, mpNext));
                    if (c.mState == kStateComplex)
                    {
                        const uint8_t* k = reinterpret_cast<const uint8_t*>(ParticleStateComplex::Info(p));
                        // A complex particle's block is compared too, up to its unused bytes,
                        // whose content means nothing.
                        bytes.insert(bytes.end(), k, k + offsetof(ParticleComplexInfo, mui8Unused));
                    }
                }
                frames[r].push_back(bytes);
            }
            // One draw more shows whether both runs left the generator in the same state, which
            // would catch an extra or missing bubble seed.
            afterDraw[r] = ParticlesRand();
        }
        for (int f = 0; f < kFrames; ++f)
        {
            // Sizes first, so that a different number of particles is told apart from different
            // values.
            ASSERT_EQ(frames[0][f].size(), frames[1][f].size()) << c.mName << ", frame " << f;
            ASSERT_TRUE(frames[0][f] == frames[1][f]) << c.mName << ", frame " << f;
        }
        EXPECT_EQ(afterDraw[0], afterDraw[1]) << c.mName;
        // The table means something: particles expired (a self-spawner's replaced) and some lived on.
        EXPECT_TRUE(c.mSelfSpawn || frames[0][kFrames - 1].size() < frames[0][0].size()) << c.mName;
        EXPECT_GT(frames[0][40].size(), 0u) << c.mName;
        runs[0]->Destroy();
        runs[1]->Destroy();
    }
}

TEST(ChaoticFieldTest, SamplesInterpolateTheTableAndWrapNegativeIndices)
{
    const ChaoticField& f = ChaoticField::Instance();
    const float* t = f.mfTable;
    // With four zeros both projections are 0, so the field is twice the first entry.
    EXPECT_EQ(f.GetFieldValue(0, 0, 0, 0), t[0] + t[0]);
    EXPECT_FLOAT_EQ(f.Sample(2.5f), 0.5f * (t[2] + t[3]));
    // -2.5 truncates to -2, which the mask turns into 510, and its neighbour -3 into 509.
    EXPECT_FLOAT_EQ(f.Sample(-2.5f), 0.5f * (t[510] + t[509]));
    double mean = 0;
    for (uint32_t i = 0; i < ChaoticField::kSize; ++i)
    {
        mean += t[i];
        // Smoothing and taking off the mean must leave every entry inside -1 to 1.
        ASSERT_LT(std::fabs(t[i]), 1.0f);
    }
    EXPECT_NEAR(mean / ChaoticField::kSize, 0.0, 1e-6);
}
}  // namespace
