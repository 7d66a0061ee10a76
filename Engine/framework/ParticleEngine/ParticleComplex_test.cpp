// Per-particle (complex) states and what hangs on them: the statistics of two-node particles, a failed
// half emission, spawning on death (generations, probabilities, other emitters), chains of spawned
// emitters built level by level, bubble motion against its formula, and the interpolating source placing
// each particle where the emitter was when it fell due.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Engine/framework/ParticleEngine/ParticleTest_testutil.h"

using namespace particle_engine;
using particletest::ParticleTest;

namespace
{
class ComplexTest : public ParticleTest
{
protected:
    // A complex definition that emits nothing by itself.
    static void MakeComplex(ParticleEmitterDefinition& d)
    {
        particletest::MakeDefinition(d);
        d.muiParticleStateType = kStateComplex;
        d.muiBehaviorFlags = 0;
    }
    static void Spawns(ParticleEmitterDefinition& d, ParticleEmitterDefinition* into, float value, uint32_t count)
    {
        d.mSpawnDefinition = into;
        d.mfSpawnValue = value;
        d.muiSpawnCount = count;
    }
    static uint32_t Complex() { return ParticleStatistics::mui32CurrentNbComplexParticles; }
    static uint32_t Std() { return ParticleStatistics::mui32CurrentNbStdParticles; }
    static uint32_t Usage() { return ParticleStatistics::mui32NbUsageOfParticles; }
};
}  // namespace

TEST_F(ComplexTest, AComplexParticleTakesTwoNodesCountsOnceAndNeverHalf)
{
    MakeComplex(mDef);
    // The emitter turned a quarter about y: the quad axes are stored in world orientation.
    const DTMatrix turned(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1);
    ParticleEmitter* e = Add(mDef, nullptr, 0xFFFFFFFFul, &turned);
    ASSERT_TRUE(e->IsBuilt()) << sReports;
    const uint32_t usage = Usage(), std = Std(), complex = Complex();
    ASSERT_EQ(e->GetParticleState()->EmitParticle(DTVector3d(1, 2, 3), DTVector3d(0, 1, 0), 0.5f, true), 0);
    EXPECT_EQ(Particles(e), 1u);
    EXPECT_EQ(Usage(), usage + 2);
    EXPECT_EQ(Complex(), complex + 1);
    EXPECT_EQ(Std(), std);
    ParticleStd_LL* p = *e->GetParticleList()->GetFirstParticle();
    EXPECT_EQ(p->muiKind, 1u);
    EXPECT_EQ(p->mpNext->muiKind, 2u);
    const ParticleComplexInfo* b = ParticleStateComplex::Info(p);
    EXPECT_NEAR(b->mQuadAxisU.z, -1.0f, 1e-6f);  // (1, 0, 0) turned
    EXPECT_NEAR(b->mQuadAxisV.y, 1.0f, 1e-6f);
    EXPECT_NEAR(b->mRotationAxis.x, 1.0f, 1e-6f);  // (0, 0, 1) turned
    EXPECT_EQ(b->mui16BubbleSeed, 0u);
    EXPECT_EQ(b->mui8SpawnGeneration, 0u);
    EXPECT_EQ(*e->GetParticleList()->GetNextParticle(p), nullptr);

    // A pool with one element left: the particle node is taken, the block is not, and the node goes back.
    const unsigned long left = mpNodes->GetCapacity() - mpNodes->GetNbOfAllocatedElements();
    std::vector<void*> held;
    for (unsigned long i = 0; i + 1 < left; ++i)
    {
        held.push_back(mpNodes->Allocate(sizeof(ParticleStd_LL)));
    }
    EXPECT_EQ(e->GetParticleState()->EmitParticle(DTVector3d(0, 0, 0), DTVector3d(0, 0, 0), 0.0f, true), 1);
    EXPECT_EQ(Particles(e), 1u);
    EXPECT_EQ(Usage(), usage + 2);
    EXPECT_EQ(Complex(), complex + 1);
    EXPECT_EQ(Std(), std);
    EXPECT_EQ(mpNodes->GetCapacity() - mpNodes->GetNbOfAllocatedElements(), 1u);
    for (void* h : held)
    {
        mpNodes->Free(h);
    }
    Engine().RemoveEmitter(e);
    EXPECT_EQ(Usage(), usage);
    EXPECT_EQ(Complex(), complex);
    EXPECT_EQ(Std(), std);
}

TEST_F(ComplexTest, ASelfSpawningParticleLivesOnForItsGenerationsThenEnds)
{
    MakeComplex(mDef);
    mDef.mfLife = 1.0f;
    Spawns(mDef, &mDef, 1.0f, 3);
    ParticleEmitter* e = Add(mDef);
    ASSERT_TRUE(e->IsBuilt()) << sReports;
    EXPECT_EQ(e->GetEmitterState().mpSpawnLink, e);
    e->GetParticleState()->EmitParticle(DTVector3d(0, 0, 0), DTVector3d(0, 0, 0), 0.0f, false);
    e->mbActive = 1;
    // Each death spawns one particle at the head, which the same walk then ages: generations 0, 1, 2 spawn,
    // generation 3 does not.
    std::vector<uint32_t> counts, generations;
    for (int f = 0; f < 6; ++f)
    {
        Frame(0.6f);
        counts.push_back(Particles(e));
        ParticleStd_LL* p = *e->GetParticleList()->GetFirstParticle();
        generations.push_back(p != nullptr ? ParticleStateComplex::Info(p)->mui8SpawnGeneration : 99);
    }
    EXPECT_EQ(counts, (std::vector<uint32_t>{1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(generations, (std::vector<uint32_t>{0, 1, 2, 3, 99, 99}));
}

// Particles spawned at the head that die in the walk that made them spawn nothing: two a death over 255
// generations would otherwise multiply within one step without end.
TEST_F(ComplexTest, ParticlesThatDieInTheWalkThatSpawnedThemSpawnNothing)
{
    MakeComplex(mDef);
    mDef.mfLife = 0.1f;
    Spawns(mDef, &mDef, 2.0f, 255);
    ParticleEmitter* e = Add(mDef);
    ASSERT_TRUE(e->IsBuilt()) << sReports;
    e->GetParticleState()->EmitParticle(DTVector3d(0, 0, 0), DTVector3d(0, 0, 0), 0.0f, false);
    e->mbActive = 1;
    Frame(0.6f);
    EXPECT_EQ(Particles(e), 0u);
}

TEST_F(ComplexTest, SpawnValuesGiveWholeParticlesAndTheirFractionAsAChance)
{
    struct Case
    {
        float mfValue;
        double mfLow, mfHigh;  // particles per death
    };
    const Case cases[] = {{0.0f, 0, 0}, {-1.0f, 0, 0}, {1.0f, 1, 1}, {2.5f, 2.35, 2.65}};
    for (const Case& c : cases)
    {
        ParticleEmitterDefinition& into = Another();
        into.muiBehaviorFlags = 0;
        ParticleEmitterDefinition& d = Another();
        d.muiParticleStateType = kStateComplex;
        d.muiBehaviorFlags = 0;
        d.mfLife = 0.5f;
        Spawns(d, &into, c.mfValue, 1);
        ParticleEmitter* e = Add(d);
        ASSERT_TRUE(e->IsBuilt()) << sReports;
        ParticleEmitter* s = e->GetEmitterState().mpSpawnLink;
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(Engine().GetEmitter(s->GetUid()), nullptr) << "spawned emitters are not enlisted";
        const int deaths = 400;
        for (int i = 0; i < deaths; ++i)
        {
            e->GetParticleState()->EmitParticle(DTVector3d(float(i), 0, 0), DTVector3d(0, 0, 0), 0.0f, false);
        }
        e->mbActive = 1;
        Frame(0.6f);  // every particle of the spawner dies; the spawned emitter steps through its spawner
        EXPECT_EQ(Particles(e), 0u);
        const double perDeath = double(Particles(s)) / deaths;
        EXPECT_GE(perDeath, c.mfLow) << c.mfValue;
        EXPECT_LE(perDeath, c.mfHigh) << c.mfValue;
        // Spawned into another emitter, they start at the dead particle's place at age 0, and the spawned
        // emitter, stepped after its spawner, ages them by the same frame.
        if (Particles(s) > 0)
        {
            const ParticleStd_LL* q = *s->GetParticleList()->GetFirstParticle();
            EXPECT_EQ(q->mfAge, 0.6f);
            EXPECT_EQ(q->mPos.x, std::floor(q->mPos.x));
        }
        Engine().RemoveEmitter(e);
    }
    EXPECT_EQ(mpEmitters->GetNbOfAllocatedElements(), 0u) << "a spawned emitter goes with its spawner";
}

TEST_F(ComplexTest, ASpawnChainIsBuiltLevelByLevelAndStopsAtASelfSpawner)
{
    // D0 -> D1 -> D2 -> D3 -> D4, D0 with spawn depth 3: three spawned emitters, of D1, D2 and D3.
    ParticleEmitterDefinition* d[5];
    for (auto& p : d)
    {
        p = &Another();
        p->muiParticleStateType = kStateComplex;
    }
    for (int i = 0; i < 4; ++i)
    {
        Spawns(*d[i], d[i + 1], 1.0f, 3);
    }
    ParticleEmitter* e = Add(*d[0]);
    ASSERT_TRUE(e->IsBuilt()) << sReports;
    std::vector<const ParticleEmitterDefinition*> chain;
    for (ParticleEmitter* s = e->SpawnLink(); s != nullptr; s = s->SpawnLink())
    {
        chain.push_back(s->GetParticleEmitterDefinition());
        EXPECT_EQ(s->GetEmitterState().muiFlags, uint32_t(EmitterState::kLocked));
        EXPECT_EQ(s->GetEmitterState().mpSpawner != nullptr, true);
    }
    EXPECT_EQ(chain, (std::vector<const ParticleEmitterDefinition*>{d[1], d[2], d[3]}));
    EXPECT_EQ(EmitterState::mui32SpawnDepth, 0xFFFFFFFFu);
    EXPECT_EQ(Engine().GetLookupCount(), 1u);
    EXPECT_EQ(mpEmitters->GetNbOfAllocatedElements(), 4u);
    // A locked emitter ignores starts and stops.
    ParticleEmitter* first = e->SpawnLink();
    first->StartEmitter();
    first->EnableEmitter(false);
    EXPECT_EQ(first->GetEmitterState().muiFlags & 0xFFFFu, uint32_t(EmitterState::kLocked));
    Engine().RemoveEmitter(e);
    EXPECT_EQ(mpEmitters->GetNbOfAllocatedElements(), 0u);

    // D1 naming itself ends the chain there, linked to itself.
    Spawns(*d[1], d[1], 1.0f, 3);
    e = Add(*d[0]);
    ASSERT_NE(e->SpawnLink(), nullptr);
    EXPECT_EQ(e->SpawnLink()->GetEmitterState().mpSpawnLink, e->SpawnLink());
    EXPECT_EQ(e->SpawnLink()->SpawnLink(), nullptr);
    // Spawn depths 0 and 1 still give one spawned emitter.
    Engine().RemoveEmitter(e);
    for (uint32_t depth : {0u, 1u})
    {
        Spawns(*d[0], d[2], 1.0f, depth);
        e = Add(*d[0]);
        ASSERT_NE(e->SpawnLink(), nullptr) << depth;
        EXPECT_EQ(e->SpawnLink()->SpawnLink(), nullptr) << depth;
        Engine().RemoveEmitter(e);
    }
}

TEST_F(ComplexTest, ASpawnerWithDestroyWhenFinishedWaitsForItsSpawnedParticles)
{
    ParticleEmitterDefinition& into = Another();
    into.muiBehaviorFlags = 0;
    into.mfLife = 2.0f;
    MakeComplex(mDef);
    mDef.mfLife = 0.5f;
    mDef.muiBehaviorFlags = kBehaviorDestroyWhenFinished;
    Spawns(mDef, &into, 1.0f, 1);
    ParticleEmitter* e = Add(mDef);
    ParticleEmitter* s = e->SpawnLink();
    e->GetParticleState()->EmitParticle(DTVector3d(0, 0, 0), DTVector3d(0, 0, 0), 0.0f, false);
    e->GetEmitterState().muiFlags |= EmitterState::kFinished;
    e->mbActive = 1;
    Frame(0.6f);  // the spawner's particle dies into the spawned emitter
    ASSERT_EQ(Particles(s), 1u);
    Frame(0.6f);  // the spawner has none left, its spawned emitter has: both stay
    EXPECT_EQ(Engine().GetFirstEmitter(), e);
    EXPECT_NEAR((*s->GetParticleList()->GetFirstParticle())->mfAge, 1.2f, 1e-6f);
    Frame(1.0f);  // the spawned particle's life ends: now both go
    Frame(0.1f);
    EXPECT_EQ(Engine().GetFirstEmitter(), nullptr);
    EXPECT_EQ(mpEmitters->GetNbOfAllocatedElements(), 0u);
}

TEST_F(ComplexTest, BubbleMotionMovesEachParticleAlongItsOwnNoisePath)
{
    MakeComplex(mDef);
    mDef.muiProcessFlags |= kBubbleMotion;
    mDef.muiNbStepProcesses = 3;
    mDef.mBubbleAmplitude = DTVector3d(2.0f, 3.0f, 4.0f);
    mDef.mfBubbleFrequency = 1.5f;
    ParticleEmitter* e = Add(mDef);
    ASSERT_TRUE(e->IsBuilt()) << sReports;
    e->GetParticleState()->EmitParticle(DTVector3d(0, 0, 0), DTVector3d(0, 0, 0), 0.7f, false);
    ParticleStd_LL* p = *e->GetParticleList()->GetFirstParticle();
    ParticleStateComplex::Info(p)->mui16BubbleSeed = 30000;
    const float dt = 0.05f;
    const EFDeltaTime t = {dt, dt, dt, 1.0f};
    ParticleProcess::Get(kBubbleMotion)->Step(t, e, e->GetEmitterState(), *e->GetParticleState(), 0);
    // x = (seed / 65535 + 0.5) x age x frequency, in double precision; the field itself is tested elsewhere.
    const double x = (30000.0 / 65535.0 + 0.5) * 0.7 * 1.5;
    const ChaoticField& f = ChaoticField::Instance();
    EXPECT_NEAR(p->mPos.x, f.GetFieldValue(float(x), 0, 30000, 0) * dt * 2.0, 1e-6);
    EXPECT_NEAR(p->mPos.y, f.GetFieldValue(kFieldOffsetY + float(x), 0, 30000, 0) * dt * 3.0, 1e-6);
    EXPECT_NEAR(p->mPos.z, f.GetFieldValue(kFieldOffsetZ + float(x), 0, 30000, 0) * dt * 4.0, 1e-6);
    EXPECT_EQ(p->mVel.x, 0.0f);
    // A seed of 0 is drawn on first use.
    ParticleStateComplex::Info(p)->mui16BubbleSeed = 0;
    ParticleProcess::Get(kBubbleMotion)->Step(t, e, e->GetEmitterState(), *e->GetParticleState(), 0);
    EXPECT_NE(ParticleStateComplex::Info(p)->mui16BubbleSeed, 0u);
}

TEST_F(ComplexTest, TheInterpolatingSourcePlacesEachParticleWhereTheEmitterWasWhenItFellDue)
{
    // 50 particles a second, frames of 0.1 s: 5 a frame, one every 0.02 s; no speed, a point shape.
    mDef.muiProcessFlags = kSourceInterpolating | kIntegratorEuler | kOutput2D;
    mDef.mfEmissionRate = 50.0f;
    mDef.mfSpeed = 0.0f;
    mDef.mAcceleration = DTVector3d(0, 0, 0);
    DTTransfo parent;
    ParticleEmitter* e = Add(mDef, nullptr, 0xFFFFFFFFul, nullptr, &parent);
    ASSERT_TRUE(e->IsBuilt()) << sReports;
    Frame(0.1f);  // at the origin: five particles at the origin
    ASSERT_EQ(Particles(e), 5u);
    // The emitter moves from x = 0 to x = 1 during the next frame.
    parent.GetLMatrix()[3][0] = 1.0f;
    parent.SetDirty();
    Frame(0.1f);
    ASSERT_EQ(Particles(e), 10u);
    // Newest first: the k-th of the frame fell due k x 0.02 s after its start, where the emitter was at
    // x = k x 0.02 / 0.1, and has flown (not at all) for the rest of the frame.
    std::vector<double> xs, ages;
    const ParticleStd_LL* p = *e->GetParticleList()->GetFirstParticle();
    for (int i = 0; i < 5; ++i, p = p->mpNext)
    {
        xs.insert(xs.begin(), p->mPos.x);
        ages.insert(ages.begin(), p->mfAge);
    }
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_NEAR(xs[k], k * 0.02 / 0.1, 1e-5) << k;
        EXPECT_NEAR(ages[k], 0.1 - k * 0.02, 1e-5) << k;
    }
    EXPECT_NEAR(e->GetEmitterState().GetNbLagging(), 0.0, 1e-4);
}

TEST_F(ComplexTest, TheInterpolatingSourceTurnsEachParticlesDirectionWithTheEmittersTurnOverTheFrame)
{
    // Straight along the emitter's x at 1 unit a second, 5 particles a frame; the emitter turns a quarter
    // about y during the second frame.
    mDef.muiProcessFlags = kSourceInterpolating | kIntegratorEuler | kOutput2D;
    mDef.muiBehaviorFlags |= kBehaviorInterpolateOrientation;
    mDef.mfEmissionRate = 50.0f;
    mDef.mfSpeed = 1.0f;
    mDef.mfCone = 0.0f;
    mDef.mfAngle = 0.0f;
    mDef.mAcceleration = DTVector3d(0, 0, 0);
    DTTransfo parent;
    ParticleEmitter* e = Add(mDef, nullptr, 0xFFFFFFFFul, nullptr, &parent);
    ASSERT_TRUE(e->IsBuilt()) << sReports;
    Frame(0.1f);
    parent.GetLMatrix() = DTMatrix(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1);
    parent.SetDirty();
    Frame(0.1f);
    ASSERT_EQ(Particles(e), 10u);
    // The k-th particle of the frame leaves along the orientation k x 0.2 of the way through the turn.
    std::vector<double> angles;
    const ParticleStd_LL* p = *e->GetParticleList()->GetFirstParticle();
    for (int i = 0; i < 5; ++i, p = p->mpNext)
    {
        EXPECT_NEAR(p->mVel.Length(), 1.0, 1e-5);
        EXPECT_NEAR(p->mVel.y, 0.0, 1e-5);
        angles.insert(angles.begin(), std::acos(std::max(-1.0, std::min(1.0, double(p->mVel.x)))) * 180.0 / M_PI);
    }
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_NEAR(angles[k], 90.0 * 0.2 * k, 1.5) << k;
    }
}
