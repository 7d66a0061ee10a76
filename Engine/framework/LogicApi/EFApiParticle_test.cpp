// gApiParticle reaches the particle engine's emitters by id, pages through their lists and hands the
// billboard-group entries to the billboard managers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/framework/Graphics/EFBillboardMgr.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/ParticleEngine/ParticleTest_testutil.h"

using namespace particle_engine;

namespace
{
// Calls the particle entries through the table, as logic does, and compares their answers with the
// state of the real engine and billboard managers. The fixture gives the engine its memory pools
// and one definition before each test and takes them away after it. Emitters are made straight
// through the engine by Make, because no database is set up and EmitterCreate would find no
// definition. The billboard test puts its own managers into the global pointers and clears them
// before it ends.
class ApiParticleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Init_particle();
        mpNodes.reset(new memory::ObjectPool<ParticleStd_LL>(1024, 0.0f));
        mpEmitters.reset(new memory::ObjectPoolGeneric(sizeof(ParticleEmitter), 64, 0.0f));
        ParticleEngine::SetPools(mpNodes.get(), mpEmitters.get());
        particletest::MakeDefinition(mDef);
    }
    // The engine is shut down while its pools still exist, since its emitters live in them. The
    // pools are freed later, with the fixture's members.
    void TearDown() override
    {
        ParticleEngine::GetInstance()->Terminate();
        // This pointer is static, so it is cleared here to keep one test's overrides out of the
        // next.
        EmitterState::mpCustomContainer = nullptr;
        ParticleEngine::SetPools(nullptr, nullptr);
        HKAssembly_BC::Terminate();
    }
    static const ApiParticle_& P() { return *reinterpret_cast<const ApiParticle_*>(gApiParticle); }
    // The null owner puts the emitter on the engine's free list. It is given the address of mDef,
    // so the fixture has to outlive the emitters, which TearDown sees to.
    uint32_t Make() { return ParticleEngine::GetInstance()->AddEmitter(&mDef, nullptr, nullptr, nullptr, 0, false, nullptr)->GetUid(); }
    std::unique_ptr<memory::ObjectPoolGeneric> mpNodes, mpEmitters;
    ParticleEmitterDefinition mDef;
};

TEST_F(ApiParticleTest, EmitterEntriesAnswerTwoForUnknownIdsAndDriveKnownOnes)
{
    const uint32_t id = Make();
    ParticleEmitter* e = ParticleEngine::GetInstance()->GetEmitter(id);
    // Has the top byte 0x46 of a real emitter id, so it is the lookup that fails and not the form
    // of the id.
    const unsigned long unknown = 0x46800FFFul;
    // These entries share one signature, which is what lets them stand in one list.
    for (auto entry : {P().EmitterStart, P().EmitterStop, P().EmitterPauseEmission, P().EmitterResumeEmission,
                       P().EmitterDestroy, P().UnSetCustomColor, P().UnSetCustomRate, P().UnSetCustomGroup})
    {
        EXPECT_EQ(entry(unknown), 2u);
    }
    EXPECT_EQ(P().EmitterGetPEDUID(id), mDef.GetUid());
    EXPECT_EQ(P().EmitterGetPEDUID(unknown), 0u);
    EXPECT_EQ(P().EmitterGetTransfo(id), (unsigned long)e->GetTransfo());
    // A game object's id never names an emitter's transform, whatever its low bits.
    EXPECT_EQ(P().EmitterGetTransfo(0x2A000000ul | (id & 0x00FFFFFFul)), 0u);
    EXPECT_EQ(P().EmitterStop(id), 0u);
    EXPECT_NE(e->GetEmitterState().muiFlags & EmitterState::kFinished, 0u);
    // Comes after the stop on purpose or not, it shows that a stopped emitter still answers to its
    // id.
    EXPECT_EQ(P().EmitterPause(id, 1), 0u);
    EXPECT_NE(e->muiControlFlags & ParticleEmitter::kPaused, 0u);
    EXPECT_EQ(P().EmitterSetSpeedModifier(id, 2.5f), 0u);
    EXPECT_EQ(e->GetEmitterState().mfSpeedModifier, 2.5f);
    // Group 5 is the mask 0x20, group 40 the mask 0x1.
    unsigned long group = 0;
    EXPECT_EQ(P().SetCustomGroup(id, 5), 0u);
    PECustomDataContainer::GetRunTimeRenderGroup(e, group);
    EXPECT_EQ(group, 0x20u);
    P().SetCustomGroup(id, 40);
    PECustomDataContainer::GetRunTimeRenderGroup(e, group);
    EXPECT_EQ(group, 0x1u);
    RFloatCinfo_ rate = {7.0f, 0.0f};
    EXPECT_EQ(P().SetCustomRate(id, &rate), 0u);
    float r = 0;
    // Reads the rate the way the engine does, which proves that the override reached the emitter
    // and not just that the entry answered 0.
    PECustomDataContainer::EvaluateCustomDataEMRate(e, r);
    EXPECT_EQ(r, 7.0f);
    EXPECT_EQ(P().UnSetCustomRate(id), 0u);
    EXPECT_EQ(P().EmitterDestroy(id), 0u);
    EXPECT_EQ(ParticleEngine::GetInstance()->GetEmitter(id), nullptr);
    // Without a database no definition is found: nothing is made.
    ParticleEmitterCinfo_ info = {mDef.GetUid(), 0, nullptr, nullptr};
    EXPECT_EQ(P().EmitterCreate(&info), 0u);
    // The null context is allowed here because the unknown object is refused first.
    EXPECT_EQ(P().GameObjQueryEmitters(0x2A000001ul, nullptr), 3u);
    EXPECT_EQ(P().GameObjGetEmitter(0x2A000001ul, 0), 0u);
}

TEST_F(ApiParticleTest, ListQueriesPageThroughTheFreeEmitters)
{
    for (int i = 0; i < 10; ++i)
    {
        Make();
    }
    uint32_t ids[4];
    ParticleEmitterListQueryContext_ q = {4, nullptr, ids, 0};
    std::vector<uint32_t> seen;
    // Pairs of answer and count: ten emitters in pages of four give 4, 4 and 2, and the last page
    // already answers 4, the end of the list.
    const unsigned long want[3][2] = {{0, 4}, {0, 4}, {4, 2}};
    for (const auto& w : want)
    {
        EXPECT_EQ(P().QueryFreeEmitters(&q), w[0]);
        EXPECT_EQ(q.uiNbEmitters, w[1]);
        seen.insert(seen.end(), ids, ids + q.uiNbEmitters);
    }
    std::sort(seen.begin(), seen.end());
    // Ten different ids among the ten collected mean that no emitter was repeated or left out
    // between pages.
    EXPECT_EQ(std::unique(seen.begin(), seen.end()) - seen.begin(), 10);
}

TEST_F(ApiParticleTest, BillboardGroupEntriesReachTheManagers)
{
    EFBillboardMgr mgr;
    EF3DBillboardMgr mgr3D;
    gpoBillboardMgr = &mgr;
    gpo3DBillboardMgr = &mgr3D;
    HGTexture texture(0x00800555ul);
    // The group entries look textures up by uid. This one is registered and 0x00800999 is not,
    // which is why the first create is refused.
    graphics::TextureDictionary::GetInstance().AddTexture(&texture);
    DTVector3d* pos;
    unsigned long* colours;
    float *angles, *w, *h;
    EXPECT_EQ(P().CreateBillboardGroup(10, 0x00800999ul, 0, &pos, &colours, &angles, &w, &h), -1);  // texture
    const long id = P().CreateBillboardGroup(10, 0x00800555ul, 0, &pos, &colours, &angles, &w, &h);
    ASSERT_NE(id, -1);
    EXPECT_EQ(unsigned(id) & 0xFFF00000u, 0x66800000u);
    EXPECT_EQ(P().SetMaxNumBillboards(12), 0);
    // Ten billboards are in use and the limit is 12, so three more would make 13. The group of two
    // that follows brings it to exactly 12 and is accepted.
    EXPECT_EQ(P().CreateBillboardGroup(3, 0x00800555ul, 0, &pos, &colours, &angles, &w, &h), -1);  // budget
    float* sizes = nullptr;
    const long square = P().CreateBillboardGroupDeprecated(2, 0x00800555ul, 0, &pos, &colours, &angles, &sizes);
    ASSERT_NE(square, -1);
    EXPECT_NE(sizes, nullptr);
    EXPECT_NE(mgr.moList.Find(square)->muiFlags & 0x100, 0u);
    EXPECT_EQ(P().RenderBillboardGroup(id, 0), 0);
    EXPECT_EQ(P().DestroyBillboardGroup(id), 0);
    EXPECT_EQ(P().DestroyBillboardGroup(id), -1);

    DTMatrix* m;
    DTVector2d *uv0, *uv1;
    const long id3 = P().Create3DBillboardGroup(2, 0x00800555ul, 0, &m, &colours, &w, &h, &uv0, &uv1);
    ASSERT_NE(id3, -1);
    // The top twelve bits differ from the 0x668 of the flat groups, so the two kinds of id cannot
    // be mixed up.
    EXPECT_EQ(unsigned(id3) & 0xFFF00000u, 0x67800000u);
    EXPECT_EQ(P().Render3DBillboardGroup(id3, 1), 0);
    EXPECT_EQ(P().Destroy3DBillboardGroup(id3), 0);
    mgr.Terminate();
    mgr3D.Terminate();
    // The managers are locals of this test, so the globals must not keep their addresses after it.
    gpoBillboardMgr = nullptr;
    gpo3DBillboardMgr = nullptr;
    // The dictionary outlives the test while the texture is a local, so it has to be taken out
    // again.
    graphics::TextureDictionary::GetInstance().RemoveTexture(&texture);
}
}  // namespace
