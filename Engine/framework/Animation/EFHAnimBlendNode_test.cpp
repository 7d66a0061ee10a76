// The inputs of a blend node are evaluated into the walk's work memory: the blended pose is the one owned
// input arrays give, bit for bit, and no input keeps a pointer into a walk that has ended. Resources of the
// usual layout (a rotation and a translation track per joint) are evaluated joint by joint: the pose is the
// one the track-by-track evaluation gives the same tracks in another order.
#include "Engine/framework/Animation/EFHAnimBlendNode.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "Engine/framework/Animation/AnimationResources.h"
#include "Engine/framework/Animation/ChainScene_testutil.h"
#include "Engine/framework/Animation/EFAnimationMgr.h"
#include "Engine/framework/Animation/EFAnimationSeams.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"
#include "Engine/framework/ModelInstance/ModelScene_testutil.h"
#include "Tools/LoadUnitBuilder/AnimationWriters.h"

namespace
{
// Two objects made at run time from the same definition of a load unit that `add` writes.
class TwoObjectsTest : public testutil::SceneTest
{
protected:
    void Build(void (*add)(lub::LoadUnitBuilder&), const char* proxyName)
    {
        mpSavedWork = memory::gpWorkMemory;
        mbBuilt = true;
        memory::gpWorkMemory = &mWork;
        InstallModelInstanceSeams(true);
        InstallAnimationSeams(true);
        mpWorld.reset(new gotest::TestWorld(0, {}, 16, add, 1u << 20));
        const unsigned long proxy = mpWorld->Proxy(proxyName);
        for (int i = 0; i < 2; ++i)
        {
            const DTMatrix at = DTMatrix::Identity();
            mObjects[i] = mpWorld->Get(gotest::Api().CreateGameObject(proxy, &at));
            ASSERT_NE(mObjects[i], nullptr);
        }
    }
    void TearDown() override
    {
        mpWorld.reset();
        InstallAnimationSeams(false);
        InstallModelInstanceSeams(false);
        if (mbBuilt)
            memory::gpWorkMemory = mpSavedWork;
        SceneTest::TearDown();
    }
    EFAnimationMgr& Mgr(int i) const { return *mObjects[i]->mpAnimationMgr; }
    const DTAnimTransfo* Joints(int i) const { return mObjects[i]->mpModel->GetAnimatedJoints(); }

    database::GameObjectInstance* mObjects[2] = {nullptr, nullptr};
    std::unique_ptr<gotest::TestWorld> mpWorld;
    std::vector<uint8_t> mWorkBytes = std::vector<uint8_t>(1u << 20);
    DTAlignedWorkMemory<1> mWork{mWorkBytes.data(), mWorkBytes.size()};
    DTAlignedWorkMemory<1>* mpSavedWork = nullptr;
    bool mbBuilt = false;
};

// Chain objects: 32 joints, two looping animations.
class ChainPairTest : public TwoObjectsTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        Build(&chaintest::AddChain, "chaindef");
    }
};

// The fields a joint's flags make valid.
void ExpectSameJoint(const DTAnimTransfo& a, const DTAnimTransfo& b, int frame, unsigned joint)
{
    ASSERT_EQ(a.muFlags, b.muFlags) << "frame " << frame << " joint " << joint;
    EXPECT_EQ(std::memcmp(&a.mScale, &b.mScale, sizeof a.mScale), 0) << "frame " << frame << " joint " << joint;
    EXPECT_EQ(std::memcmp(&a.mTranslation, &b.mTranslation, sizeof a.mTranslation), 0) << "frame " << frame << " joint " << joint;
    if ((a.muFlags & DTAnimTransfo::kEulerRotation) != 0)
        EXPECT_EQ(std::memcmp(&a.mEulerRotation, &b.mEulerRotation, sizeof a.mEulerRotation), 0) << frame << " " << joint;
    else
        EXPECT_EQ(std::memcmp(&a.mQuatRotation, &b.mQuatRotation, sizeof a.mQuatRotation), 0) << frame << " " << joint;
}

// A five-joint model whose animations drive joints 0 to 3 only, and a four-joint one they drive whole: "p0"
// and "p1" in the usual layout, "s0" and "s1" the same tracks with each joint's translation track first
// (which the joint-by-joint evaluation does not take). Keys unevenly spaced, so the pairs change at
// different times; in the second animation one track has key times of its own.
void AddPairs(lub::LoadUnitBuilder& lu)
{
    std::vector<uint8_t> rgba(8 * 8 * 4, 0x7F);
    lub::AddTexture(lu, "t0", 8, 8, 4, GX_TF_RGBA8, lub::TileTexels(rgba, 8, 8, GX_TF_RGBA8));
    lub::ModelDesc model;
    for (unsigned j = 0; j < 5; ++j)
        model.mJoints.push_back(modeltest::Joint("j" + std::to_string(j), j == 0 ? 0xFFFF : uint16_t(j - 1), 0, 0.5f, 0, 0));
    model.mLevels = {{modeltest::Part(1, {0}, {"t0"})}};
    model.mSphere[3] = 4.0f;
    lub::AddModel(lu, "five", model);
    model.mJoints.pop_back();
    lub::AddModel(lu, "four", model);
    const std::vector<float> times = {0.0f, 0.3f, 0.45f, 1.1f, 1.5f};
    const std::vector<float> ownTimes = {0.0f, 0.2f, 0.45f, 1.0f, 1.5f};
    for (int a = 0; a < 2; ++a)
    {
        for (bool swapped : {false, true})
        {
            lub::JointAnimationDesc d;
            d.mDuration = 1.5f;
            d.mJointCount = 4;
            d.mLoop = 1;
            for (unsigned j = 0; j < 4; ++j)
            {
                std::vector<std::array<float, 4>> q;
                std::vector<std::array<float, 3>> t;
                for (unsigned k = 0; k < times.size(); ++k)
                {
                    const float angle = 0.9f * std::sin(float(3 * k + j + 5 * a));
                    q.push_back({0.3f * std::sin(angle), 0.0f, std::sin(angle / 2), std::cos(angle / 2)});
                    t.push_back({0.1f * float(k), 0.5f + 0.05f * float(j * k), -0.2f * float(a)});
                }
                lub::AnimTrackDesc rotation = lub::QuaternionTrack(uint8_t(j), times, q);
                lub::AnimTrackDesc translation = lub::VectorTrack(uint8_t(j), 23, a == 1 && j == 2 ? ownTimes : times, t);
                d.mTracks.push_back(swapped ? translation : rotation);
                d.mTracks.push_back(swapped ? rotation : translation);
            }
            lub::AddJointAnimation(lu, (swapped ? "s" : "p") + std::to_string(a), d);
        }
    }
    lub::GameObjectDefinitionDesc def;
    def.mModels = {"five"};
    def.mJointAnims = {"p0", "s0", "p1", "s1"};
    lub::AddGameObjectDefinition(lu, "fivedef", def);
    lub::AddGameObjectDefinitionProxy(lu, "fivedef", "fivedef");
    def.mModels = {"four"};
    lub::AddGameObjectDefinition(lu, "fourdef", def);
    lub::AddGameObjectDefinitionProxy(lu, "fourdef", "fourdef");
}

class PairedLayoutTest : public TwoObjectsTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        Build(&AddPairs, "fivedef");
    }
    void ExpectPosesOfTheTrackByTrackEvaluation(unsigned joints);
};

// The model the animations drive whole: a layer of them samples its inputs as it blends them.
class PairedLayoutWholeTest : public PairedLayoutTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        Build(&AddPairs, "fourdef");
    }
};

TEST_F(PairedLayoutTest, JointByJointEvaluationGivesThePoseOfTheTrackByTrackOne)
{
    ExpectPosesOfTheTrackByTrackEvaluation(5);
    // The joint no track drives is reset, the others are written by this evaluation.
    EXPECT_EQ(Joints(0)[4].muFlags & DTAnimTransfo::kEvaluated, 0u);
    EXPECT_NE(Joints(0)[3].muFlags & DTAnimTransfo::kEvaluated, 0u);
}

TEST_F(PairedLayoutWholeTest, ALayerSamplingItsInputsGivesThePoseOfTheTrackByTrackOne)
{
    ExpectPosesOfTheTrackByTrackEvaluation(4);
}

void PairedLayoutTest::ExpectPosesOfTheTrackByTrackEvaluation(unsigned joints)
{
    // Object 0 plays the usual layout, object 1 the same tracks reordered: alone at the top of the tree
    // (the model's array) and as the two inputs of a layer (walk memory), over the loop point, with a
    // step that skips pairs and one that stays in a pair.
    for (bool layered : {false, true})
    {
        SCOPED_TRACE(layered ? "layer" : "alone");
        for (int i = 0; i < 2; ++i)
        {
            Mgr(i).StopAll();
            Mgr(i).Play(uint32_t(i), 0, 0.0f);
            if (layered)
            {
                EFBlendParams layer;
                layer.mfTransition = 0.0f;
                layer.mfWeight = 0.3f;
                layer.mfFadeOut = 0.0f;
                ASSERT_EQ(Mgr(i).PlayBlendConnect(uint32_t(2 + i), uint32_t(i), AnimFlags::kLoop, &layer), 1u);
                Mgr(i).GetLocalAnim(uint32_t(2 + i))->SetTime(0.7f);
            }
        }
        for (int frame = 1; frame <= 90; ++frame)
        {
            const float dt = frame % 7 == 0 ? 0.4f : 1.0f / 60.0f;
            Mgr(0).Update(dt);
            Mgr(1).Update(dt);
            for (unsigned j = 0; j < joints; ++j)
                ExpectSameJoint(Joints(0)[j], Joints(1)[j], frame, j);
            if (HasFatalFailure())
                return;
        }
    }
}

TEST_F(ChainPairTest, BlendInputsInWalkMemoryGiveThePoseOfOwnedArraysAndDoNotOutliveTheWalk)
{
    struct Case
    {
        const char* name;
        bool layer;  // a layer at weight 0.5 over animation 0, else a cross-fade of 0.5 s from 0 to 1
    };
    for (const Case c : {Case{"layer", true}, Case{"cross-fade", false}})
    {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 2; ++i)
        {
            Mgr(i).StopAll();
            Mgr(i).Play(0, 0, 0.0f);
            Mgr(i).Update(0.3f);
            if (c.layer)
            {
                EFBlendParams layer;
                layer.mfTransition = 0.2f;
                layer.mfWeight = 0.5f;
                layer.mfFadeOut = 0.0f;
                ASSERT_EQ(Mgr(i).PlayBlendConnect(1, 0, AnimFlags::kLoop, &layer), 1u);
                Mgr(i).GetLocalAnim(1)->SetTime(0.9f);
            }
            else
            {
                ASSERT_EQ(Mgr(i).Play(1, AnimFlags::kCrossFade, 0.5f), 1u);
            }
        }
        EFHAnimBaseNode* leaves[2][2];
        for (int i = 0; i < 2; ++i)
            for (int a = 0; a < 2; ++a)
                leaves[i][a] = static_cast<EFHAnimBaseNode*>(Mgr(i).GetLocalAnim(uint32_t(a)));
        // 150 frames: through the fade-in or the whole cross-fade, and over both loop points.
        for (int frame = 1; frame <= 150; ++frame)
        {
            const float dt = 1.0f / 60.0f;
            Mgr(0).Update(dt);
            // The second object's walk has no room for an input: its leaves take owned arrays.
            uint8_t few[64];
            DTAlignedWorkMemory<1> none(few, sizeof few);
            EFHAnimBaseNode* top = Mgr(1).GetRootNode().FirstChild();
            ASSERT_NE(top, nullptr);
            Mgr(1).Evaluate(top, dt, 0, none);
            const bool blending = Mgr(1).GetRootNode().FirstChild()->meType == ANIM_TYPE_BLEND;
            for (int a = 0; a < 2; ++a)
            {
                const DTAttrib<DTAnimTransfo>& walked = leaves[0][a]->GetTransfoOutput();
                EXPECT_TRUE(walked.mpData == nullptr || walked.mpData == Joints(0)) << frame;
                if (blending && !leaves[1][a]->IsStopped())
                {
                    EXPECT_NE(leaves[1][a]->GetTransfoOutput().muiFlags & DTAttrib<DTAnimTransfo>::kOwned, 0u) << frame;
                }
            }
            for (unsigned j = 0; j < chaintest::kJoints; ++j)
                ExpectSameJoint(Joints(0)[j], Joints(1)[j], frame, j);
            if (HasFatalFailure())
                return;
        }
        EXPECT_EQ(Mgr(0).GetRootNode().FirstChild()->meType, c.layer ? ANIM_TYPE_BLEND : ANIM_TYPE_NODE);
    }
}

TEST_F(ChainPairTest, AOneShotThatEndsUnderALayerKeepsShowingItsLastPose)
{
    // Animation 1 played once (2 s) as a layer that never fades; it ends and holds its pose at its end time.
    EFAnimationMgr& m = Mgr(0);
    m.Play(0, 0, 0.0f);
    EFBlendParams layer;
    layer.mfTransition = 0.0f;
    layer.mfWeight = 1.0f;
    layer.mfFadeOut = 0.0f;
    ASSERT_EQ(m.PlayBlendConnect(1, 0, AnimFlags::kOneShot, &layer), 1u);
    // The other object blends too, between the first one's walks: its inputs take the same work memory.
    Mgr(1).Play(1, 0, 0.0f);
    layer.mfWeight = 0.5f;
    ASSERT_EQ(Mgr(1).PlayBlendConnect(0, 1, AnimFlags::kLoop, &layer), 1u);
    EFHAnimBaseNode* shot = static_cast<EFHAnimBaseNode*>(m.GetLocalAnim(1));
    for (int frame = 0; frame < 130; ++frame)
    {
        m.Update(1.0f / 60.0f);
        Mgr(1).Update(1.0f / 60.0f);
    }
    ASSERT_TRUE(shot->IsCompleted());
    ASSERT_EQ(m.GetRootNode().FirstChild()->meType, ANIM_TYPE_BLEND);
    // At weight 1 the output is the one-shot's pose at its end: the last key of each track.
    const database::JointAnimationResource* r = shot->GetJointResource();
    for (int frame = 0; frame < 3; ++frame)
    {
        Mgr(1).Update(1.0f / 60.0f);
        m.Update(1.0f / 60.0f);
        for (unsigned j = 0; j < chaintest::kJoints; ++j)
        {
            const auto* q = reinterpret_cast<const AnimTrackKeyT<DTQuaternion>*>(r->mppTracks[2 * j]->GetKeys());
            const auto* v = reinterpret_cast<const AnimTrackKeyT<DTVector3d>*>(r->mppTracks[2 * j + 1]->GetKeys());
            const DTAnimTransfo& t = Joints(0)[j];
            const DTQuaternion& last = q[chaintest::kKeys - 1].mValue;
            EXPECT_NEAR(t.mQuatRotation.z, last.z, 1e-6) << j;
            EXPECT_NEAR(t.mQuatRotation.w, last.w, 1e-6) << j;
            EXPECT_NEAR(t.mTranslation.y, v[chaintest::kKeys - 1].mValue.y, 1e-6) << j;
        }
    }
}
}  // namespace

namespace
{
// A layer at weight 0.5 of `layered` over `base`.
void PlayHalfLayer(EFAnimationMgr& m, uint32_t base, uint32_t layered)
{
    m.StopAll();
    m.Play(base, 0, 0.0f);
    EFBlendParams layer;
    layer.mfTransition = 0.0f;
    layer.mfWeight = 0.5f;
    layer.mfFadeOut = 0.0f;
    ASSERT_EQ(m.PlayBlendConnect(layered, base, AnimFlags::kLoop, &layer), 1u);
    m.GetLocalAnim(layered)->SetTime(0.7f);
}

// Bytes of a walk's memory that still hold their fill after one walk of the tree in it.
size_t UntouchedBytes(EFAnimationMgr& m)
{
    std::vector<uint8_t> bytes(1u << 16, 0xCD);
    DTAlignedWorkMemory<1> walk(bytes.data(), bytes.size());
    EFHAnimBaseNode* top = m.GetRootNode().FirstChild();
    if (top == nullptr)
        return 0;
    m.Evaluate(top, 1.0f / 60.0f, 0, walk);
    size_t n = 0;
    for (uint8_t b : bytes)
        n += b == 0xCD ? 1 : 0;
    return n;
}
}  // namespace

TEST_F(ChainPairTest, ALayerOfTwoLeavesSamplesThemAsItBlendsAndWritesNoInputPose)
{
    // Object 0 blends in place; object 1's inputs have no room in its walk and write owned arrays first.
    PlayHalfLayer(Mgr(0), 0, 1);
    PlayHalfLayer(Mgr(1), 0, 1);
    for (int frame = 1; frame <= 140; ++frame)
    {
        // Both inputs are bound in the walk and left as they were: the blend sampled them itself.
        EXPECT_EQ(UntouchedBytes(Mgr(0)), size_t(1u << 16)) << frame;
        uint8_t few[64];
        DTAlignedWorkMemory<1> none(few, sizeof few);
        Mgr(1).Evaluate(Mgr(1).GetRootNode().FirstChild(), 1.0f / 60.0f, 0, none);
        for (unsigned j = 0; j < chaintest::kJoints; ++j)
            ExpectSameJoint(Joints(0)[j], Joints(1)[j], frame, j);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(PairedLayoutTest, ALayerWhoseInputsLeaveAJointAloneWritesTheirPosesFirst)
{
    // Joint 4 is driven by neither animation: the blend cannot sample every joint it writes, so its inputs
    // write their poses into the walk as before.
    PlayHalfLayer(Mgr(0), 0, 2);
    // More than one input's five transforms are written.
    EXPECT_LT(UntouchedBytes(Mgr(0)), size_t(1u << 16) - 5 * sizeof(DTAnimTransfo));
    EXPECT_NE(Joints(0)[3].muFlags & DTAnimTransfo::kEvaluated, 0u);
    EXPECT_EQ(Joints(0)[4].muFlags & DTAnimTransfo::kEvaluated, 0u);
}
