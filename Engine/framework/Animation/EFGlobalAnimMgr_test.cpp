// Shared joint animations on the animation scene's arms: a shared copy of "wave" ("crowd", item type 96)
// played by several objects, each through a stub of its own tree; one shared evaluation a frame; objects
// removed and the animation unregistered while others play it; a stub inside a blend tree and a
// sequence step; the world's pause bit.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/framework/Animation/AnimationScene_testutil.h"
#include "Engine/framework/Animation/EFAnimDefinitions.h"
#include "Engine/framework/Animation/EFGlobalAnimMgr.h"
#include "Engine/framework/Database/AnimationManagerResource_testutil.h"

namespace
{
using animtest::AnimationSceneTest;

constexpr float kFrame = 0.125f;
const uint32_t kCrowd = lip::MakeUid(UIDTYPE_GLOBAL_JOINT_ANIMATION_RESOURCE, gotest::kBaseIndex, 0);

class SharedAnimationTest : public AnimationSceneTest
{
protected:
    SharedAnimationTest()
    {
        // A tree of the shared animation over nod, and a sequence: crowd =(cross-fade 0.25 s)=> reach.
        mArmDefinitions.mTrees = {{"sharedmix", {animres::Blend(1, 2, 0.5f, {}), animres::Leaf(kCrowd, 1),
                                                 animres::Leaf(2, 0)}}};
        mArmDefinitions.mSequences = {
            {"sharedseq", 0, {animres::Step(29, kCrowd, {{1, 3, 0.25f}}), animres::Step(29, 1, {})}}};
        mAddContent = [](lub::LoadUnitBuilder& lu) {
            lub::JointAnimationDesc crowd;
            crowd.mDuration = 2.0f;
            crowd.mJointCount = 3;
            crowd.mLoop = 1;
            crowd.mTranslations = {{{0, 0, 0}, 0}, {{0, 1, 0}, 1}};
            crowd.mTracks.push_back(lub::QuaternionTrack(
                1, {0, 1, 2}, {animtest::TurnZ(0), animtest::TurnZ(animtest::kWaveTurn), animtest::TurnZ(0)}));
            lub::AddJointAnimation(lu, "crowd", crowd, UIDTYPE_GLOBAL_JOINT_ANIMATION_RESOURCE);
            for (const char* name : {"arm1", "arm2"})
            {
                lub::GameObjectInstanceDesc placed;
                placed.mProxy = "armdef";
                lub::AddGameObjectInstance(lu, name, placed);
            }
        };
    }
    database::GameObjectInstance* Object(const char* name) const
    {
        return mpWorld->Get(gotest::ItemUid(UIDTYPE_GAME_OBJECT_INSTANCE, name));
    }
    EFAnimationMgr& MgrOf(const char* name) const { return *Object(name)->mpAnimationMgr; }
    EFGlobalHAnimNode* Shared() const { return EFGlobalAnimMgr::GetInstance().GetGlobalAnim(kCrowd); }
    // A world update with every arm that needs it in the animation pipeline.
    void FrameAll(float dt)
    {
        world::WorldManager& w = *mpWorld->mWorld;
        w.ResetPipelines();
        for (const char* name : {"arm0", "arm1", "arm2"})
        {
            database::GameObjectInstance* o = Object(name);
            if (o != nullptr && o->mpAnimationMgr != nullptr &&
                (o->mpAnimationMgr->GetStatus() & EFAnimationMgr::kStatusNeedsUpdate) != 0)
                w.AddToPipeline(PIPELINE_ANIMATION, o);
        }
        const EFDeltaTime times = {dt, dt, dt, 1.0f};
        w.Update(times);
    }
    static double TurnOf(const DTMatrix& m) { return std::atan2(double(m[0][1]), double(m[0][0])); }
};

TEST_F(SharedAnimationTest, ObjectsSharingAnAnimationSeeOnePoseEvaluatedOnceAFrame)
{
    ASSERT_NE(Shared(), nullptr);
    ASSERT_EQ(MgrOf("arm0").Play(kCrowd, 0, 0.0f), 1u);
    ASSERT_EQ(MgrOf("arm1").Play(kCrowd, 0, 0.0f), 1u);
    ASSERT_EQ(MgrOf("arm2").Play(0, 0, 0.0f), 1u);  // the same keys as a local animation
    EFHAnimBaseNode* stubs[2] = {MgrOf("arm0").GetRootNode().FirstChild(), MgrOf("arm1").GetRootNode().FirstChild()};
    for (EFHAnimBaseNode* s : stubs)
    {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->meType, ANIM_TYPE_STUB);
        EXPECT_EQ(static_cast<EFHAnimStubNode*>(s)->GetShared(), Shared());
    }
    EXPECT_NE(stubs[0], stubs[1]);
    EXPECT_EQ(stubs[0]->mp3dObj, Object("arm0")->mpModel);
    EXPECT_EQ(stubs[1]->mp3dObj, Object("arm1")->mpModel);
    for (int frame = 1; frame <= 6; ++frame)
    {
        FrameAll(kFrame);
        EXPECT_EQ(EFGlobalAnimMgr::GetInstance().GetUpdatedCount(), 1u) << frame;
        const DTTransfo* hierarchy = Shared()->GetHierarchy();
        ASSERT_NE(hierarchy, nullptr);
        EXPECT_EQ(Object("arm0")->mpModel->GetGlobalAnimHierarchy(), hierarchy);
        EXPECT_EQ(Object("arm1")->mpModel->GetGlobalAnimHierarchy(), hierarchy);
        // The shared pose is the local animation's at the same time, and turns mid by 0.8 rad a second.
        const DTMatrix& shared = hierarchy[1].GetLMatrix();
        const DTMatrix& local = Object("arm2")->mpModel->GetJoints()[1].GetLMatrix();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(shared[r][c], local[r][c], 1e-6f) << frame << " " << r << c;
        EXPECT_NEAR(TurnOf(shared), animtest::kWaveTurn * kFrame * frame, 0.02) << frame;
    }
    // Stop finds the stub at the top of an object's tree.
    MgrOf("arm0").Stop(kCrowd);
    EXPECT_EQ(MgrOf("arm0").GetRootNode().FirstChild(), nullptr);
    EXPECT_EQ(Object("arm0")->mpModel->GetGlobalAnimHierarchy(), nullptr);
    FrameAll(kFrame);
    EXPECT_EQ(EFGlobalAnimMgr::GetInstance().GetUpdatedCount(), 1u);
}

TEST_F(SharedAnimationTest, RemovingAnObjectOrTheAnimationLeavesTheOthersPlaying)
{
    ASSERT_EQ(MgrOf("arm0").Play(kCrowd, 0, 0.0f), 1u);
    ASSERT_EQ(MgrOf("arm1").Play(kCrowd, 0, 0.0f), 1u);
    FrameAll(kFrame);
    // arm1 made the shared node's hierarchy last; it goes, arm0 plays on.
    ASSERT_EQ(gotest::Api().KillObject(Object("arm1")->GetUid()), 0);
    FrameAll(kFrame);
    ASSERT_EQ(Object("arm1"), nullptr);
    EXPECT_EQ(Shared()->GetStubCount(), 1u);
    const float before = Shared()->GetTime();
    FrameAll(kFrame);
    EXPECT_EQ(EFGlobalAnimMgr::GetInstance().GetUpdatedCount(), 1u);
    EXPECT_NEAR(Shared()->GetTime(), before + kFrame, 1e-6f);
    EXPECT_EQ(Object("arm0")->mpModel->GetGlobalAnimHierarchy(), Shared()->GetHierarchy());
    // The animation unregisters while arm0 still plays it: the node leaves the shared update and keeps
    // its last pose for arm0 until arm0 lets it go.
    EFGlobalHAnimNode* orphan = Shared();
    const DTMatrix kept = orphan->GetHierarchy()[1].GetLMatrix();
    auto* resource = static_cast<database::GlobalJointAnimationResource*>(
        database::DatabaseManager::GetInstance()->QueryItemByUid(kCrowd));
    ASSERT_NE(resource, nullptr);
    EFGlobalAnimMgr::GetInstance().Unregister(resource);
    EXPECT_EQ(Shared(), nullptr);
    EXPECT_EQ(MgrOf("arm2").Play(kCrowd, 0, 0.0f), 0u);
    for (int frame = 0; frame < 3; ++frame)
        FrameAll(kFrame);
    EXPECT_EQ(EFGlobalAnimMgr::GetInstance().GetUpdatedCount(), 0u);
    EXPECT_EQ(Object("arm0")->mpModel->GetGlobalAnimHierarchy(), orphan->GetHierarchy());
    EXPECT_EQ(std::memcmp(&orphan->GetHierarchy()[1].GetLMatrix(), &kept, sizeof(kept)), 0);
    MgrOf("arm0").StopAll();  // the last stub: the orphan goes with it
    EXPECT_EQ(Object("arm0")->mpModel->GetGlobalAnimHierarchy(), nullptr);
    EFGlobalAnimMgr::GetInstance().Register(resource);  // as loaded, for the unload to unregister
    ASSERT_NE(Shared(), nullptr);
}

TEST_F(SharedAnimationTest, StubsInBlendsAndSequencesLeaveTheModelItsOwnJoints)
{
    ASSERT_EQ(Mgr().Play(0x53000000u, 0, 0.0f), 1u);
    EFHAnimBaseNode* blend = Mgr().GetRootNode().FirstChild();
    ASSERT_EQ(blend->meType, ANIM_TYPE_BLEND);
    const EFHAnimBaseNode* stub = blend->FirstChild()->meType == ANIM_TYPE_STUB ? blend->FirstChild()
                                                                                : blend->FirstChild()->NextSibling();
    ASSERT_EQ(stub->meType, ANIM_TYPE_STUB);
    FrameAll(kFrame);
    FrameAll(kFrame);
    EXPECT_EQ(Arm().mpModel->GetGlobalAnimHierarchy(), nullptr);
    EXPECT_EQ(EFGlobalAnimMgr::GetInstance().GetUpdatedCount(), 1u);
    EXPECT_EQ(stub->mTransfoOutput.mpData, Shared()->GetAnimatedJoints());
    EXPECT_EQ(stub->mTransfoOutput.muiCount, 3u);

    // A sequence step of the shared animation: its cross-faded link is timed on the shared node's clock.
    ASSERT_EQ(Mgr().Play(0x52000000u, 0, 0.0f), 1u);
    EFHAnimSequenceNode* sequence = Mgr().GetCurrentSequence();
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequence->FirstChild()->meType, ANIM_TYPE_STUB);
    float seen = Shared()->GetTime();
    int changed = 0;
    for (int frame = 1; frame <= 40 && changed == 0; ++frame)
    {
        const float before = Shared()->GetTime();
        FrameAll(kFrame);
        if (sequence->GetPlayingStepID() == 1)
        {
            changed = frame;
            EXPECT_GE(before, 1.75f - 1e-6f);
            EXPECT_LT(seen, 1.75f - 1e-6f);
        }
        seen = before;
    }
    EXPECT_NE(changed, 0);
}

TEST_F(SharedAnimationTest, ThePauseBitHoldsSharedAnimations)
{
    ASSERT_EQ(MgrOf("arm0").Play(kCrowd, 0, 0.0f), 1u);
    FrameAll(kFrame);
    const float time = Shared()->GetTime();
    mpWorld->mWorld->SetGlobalPauseFlag(world::WorldManager::kPauseGlobalAnimation);
    FrameAll(kFrame);
    FrameAll(kFrame);
    EXPECT_EQ(Shared()->GetTime(), time);
    EXPECT_EQ(EFGlobalAnimMgr::GetInstance().GetUpdatedCount(), 0u);
    mpWorld->mWorld->ResetGlobalPauseFlag(world::WorldManager::kPauseGlobalAnimation);
    FrameAll(kFrame);
    EXPECT_NEAR(Shared()->GetTime(), time + kFrame, 1e-6f);
    EXPECT_EQ(EFGlobalAnimMgr::GetInstance().GetUpdatedCount(), 1u);
}
}  // namespace

namespace
{
std::vector<uintptr_t> gWraps;
long HearWrap(const EFLogicCallbackData*, void* data)
{
    gWraps.push_back(reinterpret_cast<uintptr_t>(data));
    return 0;
}
}  // namespace

// Nobody plays the shared animation: it only advances, and tells every listener of each wrap (2 s) with
// its unique id; played, it wraps the same.
TEST_F(SharedAnimationTest, EveryWrapIsBroadcastPlayedOrNot)
{
    gWraps.clear();
    EFNotificationMgr::GetEngineRegistry()->RegisterNotify(EF_NOTIFY_GLOBAL_ANIM, Arm().GetUid(), 0, HearWrap,
                                                           new EFLogicCallbackData());
    for (int frame = 1; frame <= 20; ++frame)
        FrameAll(kFrame);
    EXPECT_EQ(EFGlobalAnimMgr::GetInstance().GetUpdatedCount(), 0u);
    EXPECT_EQ(gWraps, std::vector<uintptr_t>{kCrowd});
    ASSERT_EQ(MgrOf("arm1").Play(kCrowd, 0, 0.0f), 1u);
    for (int frame = 21; frame <= 36; ++frame)
        FrameAll(kFrame);
    EXPECT_EQ(EFGlobalAnimMgr::GetInstance().GetUpdatedCount(), 1u);
    EXPECT_EQ(gWraps, (std::vector<uintptr_t>{kCrowd, kCrowd}));
}
