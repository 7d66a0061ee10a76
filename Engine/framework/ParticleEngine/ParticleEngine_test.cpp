// The engine's lists, lookup, batches and culling, the process chains chosen from the flags, emitter
// containers and per-emitter overrides.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Engine/framework/ParticleEngine/ParticleTest_testutil.h"
#include "Engine/Libraries/H/Graphics/WII/HGBillboard_SP.h"
#include "Libraries/Base/Math/EGFrustum.h"

using namespace particle_engine;
using particletest::ParticleTest;

namespace
{
using EngineTest = ParticleTest;

std::vector<ParticleEmitter*> List()
{
    std::vector<ParticleEmitter*> out;
    for (ParticleEmitter* e = ParticleEngine::GetInstance()->GetFirstEmitter(); e != nullptr; e = e->mpNext)
    {
        out.push_back(e);
    }
    return out;
}

std::vector<unsigned long> StepTypes(const ParticleEmitter* e)
{
    std::vector<unsigned long> out;
    for (uint32_t i = 0; i < e->muiNbStepProcesses; ++i)
    {
        out.push_back(e->mapStepProcesses[i]->GetType());
    }
    return out;
}

// A frustum that holds everything (every plane far away).
EGFrustum Everything()
{
    EGFrustum f;
    for (EGPlane& p : f.mPlanes)
    {
        p.mNormal = DTVector3d(0, 0, 1);
        p.mfDistance = 1.0e9f;
    }
    f.meProjectionType = EGPROJECTION_PERSPECTIVE;
    return f;
}

TEST_F(EngineTest, ProcessChainsFollowTheFlagsAndInvalidSetsAreNotEnlisted)
{
    struct Case
    {
        uint32_t mFlags;
        std::vector<unsigned long> mSteps;  // empty: refused
        unsigned long mOutput;
    };
    const Case cases[] = {
        {0x1 | 0x8 | 0x20, {0x8, 0x1}, 0x20},
        {0x1 | 0x8 | 0x20 | 0x400 | 0x4000, {0x8, 0x400, 0x4000, 0x1}, 0x20},
        {0x1 | 0x10 | 0x40 | 0x1000 | 0x800, {0x10, 0x1000, 0x800, 0x1}, 0x40},
        {0x8 | 0x20, {0x8}, 0x20},
        {0x1 | 0x8 | 0x20 | 0x40, {}, 0},  // two outputs
        {0x1 | 0x8, {}, 0},                // none
        {0x3 | 0x8 | 0x20, {}, 0},         // source bits 3
        {0x1 | 0x20, {}, 0},               // no integrator
        {0x2 | 0x8 | 0x20, {}, 0},         // the interpolating source is not built
        {0x4 | 0x100, {}, 0},              // nor the stateless state
        {0x1 | 0x8 | 0x200, {}, 0},        // clones only
    };
    for (const Case& c : cases)
    {
        particletest::MakeDefinition(mDef);
        mDef.muiProcessFlags = c.mFlags;
        mDef.muiNbStepProcesses = uint32_t(c.mSteps.size());
        ParticleEmitter* e = Add(mDef);
        ASSERT_NE(e, nullptr);
        const bool listed = Engine().GetEmitter(e->GetUid()) == e;
        EXPECT_EQ(listed, !c.mSteps.empty()) << std::hex << c.mFlags;
        const std::vector<ParticleEmitter*> list = List();
        EXPECT_EQ(std::count(list.begin(), list.end(), e), listed ? 1 : 0);
        if (listed)
        {
            EXPECT_EQ(StepTypes(e), c.mSteps) << std::hex << c.mFlags;
            EXPECT_EQ(e->mapOutputProcesses[0]->GetType(), c.mOutput);
            EXPECT_NE(e->GetEmitterState().muiFlags & EmitterState::kEmitting, 0u);
            Engine().RemoveEmitter(e);
        }
        else
        {
            // Refused with a message; its block and id stay taken until it is destroyed.
            EXPECT_NE(sReports.find("refused"), std::string::npos) << sReports;
            EXPECT_EQ(e->GetEmitterState().muiFlags, 0u);
            e->Destroy();
        }
        sReports.clear();
    }
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(Engine().GetLookupCount(), 0u);
    EXPECT_EQ(mpEmitters->GetNbOfAllocatedElements(), 0u);
}

TEST_F(EngineTest, TheListIsSortedByRenderGroupAndTheLookupChainsSharedBuckets)
{
    ParticleEmitterDefinition& four = Another();
    ParticleEmitterDefinition& two = Another();
    four.muiRenderGroupMask = 4;
    two.muiRenderGroupMask = 2;
    ParticleEmitter* a = Add(four);
    ParticleEmitter* b = Add(four);
    ParticleEmitter* c = Add(two);
    EXPECT_EQ(List(), (std::vector<ParticleEmitter*>{c, b, a}));

    // Ids share their low byte once 256 of them are taken: both are found, and delisting the one in the
    // bucket moves the other into it.
    std::vector<ParticleEmitter*> more;
    for (int i = 0; i < 256; ++i)
    {
        more.push_back(Add(mDef));
    }
    ParticleEmitter* first = more[253];  // index 256
    ParticleEmitter* chained = nullptr;
    for (ParticleEmitter* e : List())
    {
        if (e != first && (e->GetUid() & 255) == (first->GetUid() & 255))
        {
            chained = e;
        }
    }
    ASSERT_NE(chained, nullptr);
    EXPECT_EQ(Engine().GetEmitter(first->GetUid()), first);
    EXPECT_EQ(Engine().GetEmitter(chained->GetUid()), chained);
    const uint32_t count = Engine().GetLookupCount();
    const bool chainedFirst = chained->GetUid() < first->GetUid();
    ParticleEmitter* left = chainedFirst ? first : chained;
    Engine().RemoveEmitter(chainedFirst ? chained : first);
    EXPECT_EQ(Engine().GetEmitter(left->GetUid()), left);
    EXPECT_EQ(Engine().GetLookupCount(), count - 1);
    // A run-time id keeps the load-unit bits of its definition (unit 5) under type 0x46 and the run-time bit.
    EXPECT_EQ(c->GetUid() & 0xFFFFF000u, 0x46805000u);
}

TEST_F(EngineTest, FinishedEmittersAreDestroyedOnlyWhenTheirDefinitionSaysSo)
{
    ParticleEmitterDefinition& destroyed = Another();
    for (ParticleEmitterDefinition* d : {&mDef, &destroyed})
    {
        d->mfDuration = 0.25f;
        d->mfLife = 0.5f;
    }
    destroyed.muiBehaviorFlags |= kBehaviorDestroyWhenFinished;
    ParticleEmitter* kept = Add(mDef);
    const uint32_t goneId = Add(destroyed)->GetUid();
    for (int i = 0; i < 64; ++i)
    {
        Frame(1.0f / 32.0f);
    }
    EXPECT_EQ(Engine().GetEmitter(goneId), nullptr);
    ASSERT_EQ(Engine().GetEmitter(kept->GetUid()), kept);
    EXPECT_EQ(kept->mbActive, 0u);
    EXPECT_EQ(Particles(kept), 0u);
    // Started again, it is active and emits.
    Engine().StartEmitter(kept);
    EXPECT_EQ(kept->mbActive, 1u);
    Frame(0.125f);
    EXPECT_GT(Particles(kept), 0u);
}

TEST_F(EngineTest, BatchesFollowTheCamerasCullingAndLevelsOfDetail)
{
    const EGFrustum all = Everything();
    ParticleCameraView views[6];
    for (int i = 0; i < 6; ++i)
    {
        views[i] = {&views[i], DTVector3d(0, 0, -float(i + 1) * 100), &all};
    }
    // Near cull 25 and far cull 10000 with behaviour 0x10: at distance 3 or 150, in no batch.
    mDef.mfNearCullDistSq = 25.0f;
    mDef.mfFarCullDistSq = 10000.0f;
    mDef.muiBehaviorFlags |= kBehaviorCullOutOfBatch;
    DTMatrix at = DTMatrix::Identity();
    at[3][2] = -97.0f;
    ParticleEmitter* nearOne = Add(mDef, nullptr, 0, &at);
    at[3][2] = 50.0f;
    ParticleEmitter* farOne = Add(mDef, nullptr, 0, &at);
    const EFDeltaTime t = {0.25f, 0.25f, 0.25f, 1.0f};
    Engine().Step(t, views, 1, 0);
    EXPECT_TRUE(Engine().GetBatches()[0].mEmitters.empty());
    EXPECT_EQ(nearOne->GetEmitterState().muiVisibility, uint32_t(EmitterState::kHiddenSinceThisFrame));
    Engine().PostRender();
    Engine().Step(t, views, 1, 0);
    EXPECT_EQ(farOne->GetEmitterState().muiVisibility, uint32_t(EmitterState::kHidden));
    Engine().PostRender();
    Engine().RemoveEmitter(nearOne);
    Engine().RemoveEmitter(farOne);

    // Levels of detail: half the particles beyond 100 units, a quarter beyond 300; more cameras than the
    // states keep slots for draw the others without level of detail (and nothing is written past).
    particletest::MakeDefinition(mDef);
    LODStruct lods[2] = {{100.0f * 100.0f, 0.5f, 2.0f, 1.0f}, {300.0f * 300.0f, 0.25f, 3.0f, 1.0f}};
    LODStruct* table[2] = {&lods[0], &lods[1]};
    mDef.muiNbLODs = 2;
    mDef.mpLODs = table;
    mDef.muiLODFlags = 0x2 | 0x4;
    mDef.mfEmissionRate = 40.0f;
    ParticleEmitter* e = Add(mDef);
    Engine().Step(t, views, 6, 0);
    ASSERT_EQ(Particles(e), 10u);
    Engine().PostRender();
    // The levels are chosen before the step emits: for the 10 particles of the last frame.
    const uint32_t n = Particles(e);
    Engine().Step(t, views, 6, 0);
    ASSERT_EQ(Particles(e), 20u);
    ParticleStateStd* s = e->GetParticleList();
    // Distances 100 (not beyond the first level), 200, 300, 400; the fifth and sixth have no slot.
    EXPECT_EQ(s->muiNbLODParticles[0], n);
    EXPECT_EQ(s->muiNbLODParticles[1], n / 2);
    EXPECT_EQ(s->muiNbLODParticles[2], n / 2);
    EXPECT_EQ(s->muiNbLODParticles[3], n / 4);
    EXPECT_EQ(s->mfXScaleFactors[3], 3.0f);
    EXPECT_EQ(s->GetNbLODParticles(4), 20u);
    EXPECT_EQ(s->GetXScaleFactor(5), 1.0f);
    EXPECT_EQ(s->mpEmitter, e);  // the field after the slots is intact
    EXPECT_NE(sReports.find("more than 4 active cameras"), std::string::npos) << sReports;
    ASSERT_EQ(Engine().GetBatches().size(), 6u);
    EXPECT_EQ(Engine().GetBatches()[5].mEmitters.size(), 1u);
    Engine().PostRender();
    // With two cameras in the next frame the surplus batches go.
    Engine().Step(t, views, 2, 0);
    EXPECT_EQ(Engine().GetBatches().size(), 2u);
}

TEST_F(EngineTest, TheWorldPauseStopsOnlyEmittersThatPauseWithIt)
{
    ParticleEmitterDefinition& pausing = Another();
    pausing.muiBehaviorFlags |= kBehaviorPauseWithWorld;
    ParticleEmitter* p = Add(pausing);
    ParticleEmitter* q = Add(mDef);
    const EFDeltaTime t = {0.5f, 0.5f, 0.5f, 1.0f};
    Engine().Step(t, nullptr, 0, ParticleEngine::kGlobalPauseParticles);
    EXPECT_EQ(Particles(p), 0u);
    EXPECT_EQ(Particles(q), 5u);
    // The speed modifier scales the emitter's time.
    q->GetEmitterState().mfSpeedModifier = 2.0f;
    Engine().Step(t, nullptr, 0, 0);
    EXPECT_EQ(Particles(p), 5u);
    EXPECT_EQ(Particles(q), 15u);
}

TEST_F(EngineTest, ContainersReachTheirEmittersAndTerminateThem)
{
    EmitterContainer owner;
    ParticleEmitter* older = Add(mDef, &owner, 3);
    ParticleEmitter* newer = Add(mDef, &owner, 3);
    ParticleEmitter* other = Add(mDef, &owner, 4);
    EXPECT_EQ(owner.FindEmitter(3), newer->GetUid());
    EXPECT_EQ(owner.FindEmitter(9), 0u);
    // Stop reaches the newest emitter of the id; stop-all stops every one and starts none.
    owner.ApplyEmitterCmd(3, kEmitterCmdStop);
    EXPECT_NE(newer->GetEmitterState().muiFlags & EmitterState::kFinished, 0u);
    EXPECT_EQ(older->GetEmitterState().muiFlags & EmitterState::kFinished, 0u);
    owner.ApplyEmitterCmd(3, kEmitterCmdStart);
    EXPECT_EQ(newer->GetEmitterState().muiFlags & EmitterState::kEmitting, uint32_t(EmitterState::kEmitting));
    owner.ApplyEmitterCmd(9, kEmitterCmdStart);
    owner.ApplyEmitterCmd(0, kEmitterCmdStopAll);
    for (ParticleEmitter* e : {older, newer, other})
    {
        EXPECT_EQ(e->GetEmitterState().muiFlags & EmitterState::kEmitting, 0u);
    }
    owner.ApplyEmitterCmd(4, kEmitterCmdStart);
    owner.Pause(true);
    Frame(0.5f);
    EXPECT_EQ(Particles(other), 0u);
    owner.Pause(false);
    Frame(0.5f);
    EXPECT_EQ(Particles(other), 5u);
    owner.Enable(false);
    EXPECT_EQ(Particles(other), 0u);
    EXPECT_EQ(other->mbActive, 0u);
    owner.Enable(true);
    Frame(0.5f);
    EXPECT_EQ(Particles(other), 5u);
    // The engine's own container holds none of them.
    EXPECT_EQ(Engine().GetFirstNode(), nullptr);

    owner.Terminate();
    EXPECT_EQ(owner.GetFirstNode(), nullptr);
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(mpEmitters->GetNbOfAllocatedElements(), 0u);
    EXPECT_EQ(mpNodes->GetNbOfAllocatedElements(), 0u);
    // After Terminate, removing from it is ignored.
    ParticleEmitter* late = Add(mDef);
    owner.RemoveEmitter(late);
    EXPECT_EQ(Engine().FindEmitter(0xFFFFFFFF), late->GetUid());
}

TEST_F(EngineTest, OverridesReplaceRateColourAndGroupUntilRemoved)
{
    ParticleEmitter* e = Add(mDef);
    const uint32_t id = e->GetUid();
    EXPECT_EQ(Engine().SetCustomData(0x46812345u, PECustomDataContainer::kRate, 0), 0u);
    EXPECT_EQ(Engine().GetCustomData().GetEntryCount(), 0u);

    // A rate of 30 without spread: exactly 30 per draw; with life 2 and a positive duration, a limit of 70.
    mDef.mfLife = 2.0f;
    const RFloatCinfo_ rate = {30.0f, 0.0f};
    EXPECT_EQ(Engine().SetCustomData(id, PECustomDataContainer::kRate, (unsigned long)&rate), 1u);
    float r = 0;
    PECustomDataContainer::EvaluateCustomDataEMRate(e, r);
    EXPECT_EQ(r, 30.0f);
    EXPECT_EQ(PECustomDataContainer::EstimateNewMaxParticles(e), 70u);

    // Colour set twice rewrites the one record; the definition's curve stays for emitters without it.
    KColorCinfo_ colour = {};
    colour.uiNbColorKeys = 2;
    colour.fColorTimes[1] = 1.0f;
    colour.fColorKeys[3] = 1.0f;  // red at the end
    colour.uiNbAlphaKeys = 1;
    colour.fAlphaKeys[0] = 0.5f;
    Engine().SetCustomData(id, PECustomDataContainer::kColor, (unsigned long)&colour);
    colour.fAlphaKeys[0] = 0.25f;
    Engine().SetCustomData(id, PECustomDataContainer::kColor, (unsigned long)&colour);
    float rgba[4];
    PECustomDataContainer::EvaluateCustomDataColor(e, rgba, 0.5f);
    EXPECT_FLOAT_EQ(rgba[0], 0.5f);
    EXPECT_FLOAT_EQ(rgba[1], 0.0f);
    EXPECT_FLOAT_EQ(rgba[3], 0.25f);
    EXPECT_EQ(Engine().GetCustomData().GetEntryCount(), 1u);

    // A group of 0xFFFFFFFF leaves the definition's groups.
    unsigned long group = 0;
    Engine().SetCustomData(id, PECustomDataContainer::kRenderGroup, 0xFFFFFFFFul);
    PECustomDataContainer::GetRunTimeRenderGroup(e, group);
    EXPECT_EQ(group, 1u);
    Engine().SetCustomData(id, PECustomDataContainer::kRenderGroup, 0x20);
    PECustomDataContainer::GetRunTimeRenderGroup(e, group);
    EXPECT_EQ(group, 0x20u);

    PECustomDataContainer& store = Engine().GetCustomData();
    EXPECT_EQ(store.IsInCustomMap(id, 0), 1u);
    EXPECT_EQ(Engine().UnSetCustomData(id, PECustomDataContainer::kColor), 1u);
    EXPECT_EQ(Engine().UnSetCustomData(id, PECustomDataContainer::kColor), 0u);  // already gone
    PECustomDataContainer::EvaluateCustomDataColor(e, rgba, 0.5f);
    EXPECT_EQ(rgba[0], 1.0f);
    EXPECT_EQ(Engine().UnSetCustomData(id, 0xFFFFFFFFul), 0u);  // the colour was missing, the rest went
    EXPECT_EQ(store.GetEntryCount(), 0u);
    EXPECT_EQ(store.IsInCustomMap(id, 0), 0u);

    // Overrides go with their emitter.
    Engine().SetCustomData(id, PECustomDataContainer::kRate, (unsigned long)&rate);
    Engine().RemoveEmitter(e);
    EXPECT_EQ(store.GetEntryCount(), 0u);
}

TEST_F(EngineTest, RenderDrawsOnlyTheCamerasBatchForSharedGroups)
{
    const EGFrustum all = Everything();
    ParticleCameraView view = {&all, DTVector3d(0, 0, -10), &all};
    mDef.muiRenderGroupMask = 0x6;
    ParticleEmitter* e = Add(mDef);
    const EFDeltaTime t = {0.5f, 0.5f, 0.5f, 1.0f};
    Engine().Step(t, &view, 1, 0);
    ASSERT_EQ(Particles(e), 5u);
    HGBillboard_SP::muiLastBatchCount = 0;
    Engine().Render(&all, 0x1);  // no shared bit
    EXPECT_EQ(HGBillboard_SP::muiLastBatchCount, 0u);
    Engine().Render(&mDef, 0xFF);  // a camera without a batch
    EXPECT_EQ(HGBillboard_SP::muiLastBatchCount, 0u);
    Engine().PostRender();
    Engine().Render(&all, 0xFF);  // after PostRender the batches are empty
    EXPECT_EQ(HGBillboard_SP::muiLastBatchCount, 0u);
}
}  // namespace
