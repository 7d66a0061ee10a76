// Sequences, state machines and blend trees built from the arm definition's animation-manager resource
// (AnimationManagerResource_testutil.h), played through the manager in the world's frame: the order and
// timing of steps and their notifications, a sequence that replaces the one playing, a looping sequence
// with a pending state, sequences that repeat their last step, and the trees' exposed values.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/framework/Animation/AnimationScene_testutil.h"
#include "Engine/framework/Animation/EFAnimDefinitions.h"
#include "Engine/framework/Database/AnimationManagerResource_testutil.h"
#include "Libraries/Base/System/DTSystem.h"

namespace
{
using animtest::AnimationSceneTest;

struct Heard
{
    uint32_t type;
    uint32_t data[2];
};
std::vector<Heard> gHeard;
std::string gSaid;
long Hear(const EFLogicCallbackData* cb, void* data)
{
    const uint32_t type = cb->muiUserValue;
    const uint32_t* w = static_cast<const uint32_t*>(data);
    gHeard.push_back({type, {w != nullptr && type != 5 ? w[0] : 0, w != nullptr && type != 5 ? w[1] : 0}});
    return 0;
}

class DefinitionsTest : public AnimationSceneTest
{
protected:
    DefinitionsTest() { mArmDefinitions = animres::SampleAnimationManager(); }
    void SetUp() override
    {
        AnimationSceneTest::SetUp();
        gHeard.clear();
        EFNotificationMgr* r = EFNotificationMgr::GetEngineRegistry();
        const uint32_t owner = Arm().GetUid();
        auto listen = [&](EFNotifyType_e_ type, uint32_t key) {
            EFLogicCallbackData* cb = new EFLogicCallbackData();
            cb->muiUserValue = type;
            r->RegisterNotify(type, owner, key, Hear, cb);
        };
        listen(EF_NOTIFY_ANIM_SEQUENCE, 0);
        listen(EF_NOTIFY_ANIMMGR_STATE_UPDATE, owner);
    }
    size_t Steps() const
    {
        size_t n = 0;
        for (const Heard& h : gHeard)
            n += h.type == EF_NOTIFY_ANIM_SEQUENCE ? 1 : 0;
        return n;
    }
    EFHAnimSequenceNode* Sequence() const { return Mgr().GetCurrentSequence(); }
    EFHAnimBaseNode* Top() const { return Mgr().GetRootNode().FirstChild(); }
};

constexpr float kFrame = 0.125f;

TEST_F(DefinitionsTest, TheDefinitionsAreBoundFromTheResource)
{
    EXPECT_EQ(Mgr().GetNbAnimStateMachinesDef(), 1u);
    EXPECT_EQ(Mgr().GetNbAnimSequencesDef(), 4u);
    EXPECT_EQ(Mgr().GetNbAnimTreesDef(), 4u);
    EXPECT_STREQ(Mgr().GetAnimStateMachineName(0x51000000u), "arm");
    EXPECT_STREQ(Mgr().GetAnimSequenceName(0x52000002u), "short");
    EXPECT_STREQ(Mgr().GetAnimTreeName(0x53000001u), "nested");
    EXPECT_EQ(Mgr().GetAnimStateMachineDef(0x51000000u)->GetId(), 0x51000000u);
    EXPECT_EQ(Mgr().GetAnimStateMachineDef(0x51000000u)->GetOwner(), Arm().GetUid());
}

// chain: input -> reach (1 s) -> nod (1 s) =(cross-fade 0.25 s)=> reach (1 s), at frames of 1/8 s.
TEST_F(DefinitionsTest, ASequencePlaysItsStepsInOrderAndTime)
{
    ASSERT_EQ(Mgr().Play(0x52000000u, 0, 0.0f), 1u);
    ASSERT_NE(Sequence(), nullptr);
    EXPECT_EQ(Steps(), 1u);  // the input step, passed while the sequence was built
    EXPECT_EQ(Sequence()->GetPlayingStepID(), 1u);
    EXPECT_EQ(Sequence()->FirstChild(), &Leaf(1));
    EXPECT_EQ(Top(), Sequence());
    EXPECT_EQ(Sequence()->GetNbSteps(), 4u);
    EXPECT_EQ(Sequence()->GetSequenceChildID(2), 2u);
    EXPECT_STREQ(Sequence()->GetStepName(1), "reach");
    EXPECT_STREQ(Sequence()->GetStepName(9), "Unknown Step");
    EXPECT_EQ(Sequence()->GetTransitionType(2), AnimFlags::kCrossFade);
    EXPECT_FLOAT_EQ(Sequence()->GetTransitionDuration(2), 0.25f);
    EXPECT_EQ(Sequence()->GetTransitionType(3), 0u);  // the last step has no default link

    std::vector<int> changes;
    uint32_t step = 1;
    bool crossFaded = false;
    int ended = 0;
    for (int frame = 1; frame <= 30 && ended == 0; ++frame)
    {
        Frame(kFrame);
        if (Sequence() == nullptr)
        {
            ended = frame;
            break;
        }
        if (Sequence()->GetPlayingStepID() != step)
        {
            step = Sequence()->GetPlayingStepID();
            changes.push_back(frame);
            if (step == 3)
            {
                // Nod has 0.25 s left: reach starts under a cross-fade from it.
                EFHAnimBaseNode* child = Sequence()->FirstChild();
                ASSERT_EQ(child->meType, ANIM_TYPE_BLEND);
                EXPECT_EQ(static_cast<EFHAnimBlendNode*>(child)->GetMode(), EFHAnimBlendNode::kCrossFade);
                EXPECT_NEAR(Leaf(2).GetTime(), 0.75f, 1e-6f);
                crossFaded = true;
            }
        }
        if (frame == 17)
        {
            EXPECT_EQ(Sequence()->FirstChild(), &Leaf(1)) << "the cross-fade ended";
        }
    }
    EXPECT_EQ(changes, (std::vector<int>{8, 14}));
    EXPECT_TRUE(crossFaded);
    // Reach again from frame 14: it ends at frame 22 and the completed sequence is let go.
    EXPECT_EQ(ended, 22);
    EXPECT_EQ(Steps(), 4u);
    EXPECT_EQ(Top(), nullptr);
}

// A step whose child is a blend tree: the cross-faded link is timed on the tree's first child (wave, 2 s).
TEST_F(DefinitionsTest, AReplacingSequenceStopsTheOneThatPlays)
{
    ASSERT_EQ(Mgr().Play(0x52000000u, 0, 0.0f), 1u);
    for (int frame = 0; frame < 3; ++frame)
        Frame(kFrame);
    gHeard.clear();
    ASSERT_EQ(Mgr().Play(0x52000003u, 0, 0.0f), 1u);
    ASSERT_NE(Sequence(), nullptr);
    EXPECT_EQ(Top(), Sequence());
    EXPECT_EQ(Top()->NextSibling(), nullptr);
    EXPECT_TRUE(Leaf(1).IsStopped());  // the replaced sequence's reach
    EFHAnimBaseNode* tree = Sequence()->FirstChild();
    ASSERT_EQ(tree->meType, ANIM_TYPE_BLEND);
    EXPECT_EQ(static_cast<EFHAnimBlendNode*>(tree)->GetMode(), EFHAnimBlendNode::kFadeIn);
    EXPECT_EQ(Leaf(0).Parent(), tree);
    EXPECT_EQ(Leaf(2).Parent(), tree);
    int changed = 0;
    for (int frame = 1; frame <= 20 && changed == 0; ++frame)
    {
        Frame(kFrame);
        if (Sequence()->GetPlayingStepID() == 1)
            changed = frame;
    }
    EXPECT_EQ(changed, 14);  // wave at 1.75 s of 2
    EXPECT_EQ(Steps(), 1u);
    EXPECT_EQ(Mgr().GetExposedValue(0x53000000u, 5), 0.5f);  // the tree still plays, under the cross-fade
}

TEST_F(DefinitionsTest, ASequenceThatLoopsRepeatsItsLastStepAndOneThatDoesNotEnds)
{
    for (uint32_t flags : {uint32_t(AnimFlags::kLoop), 0u})
    {
        gHeard.clear();
        ASSERT_EQ(Mgr().Play(0x52000002u, flags, 0.0f), 1u);
        int ended = 0;
        for (int frame = 1; frame <= 48 && ended == 0; ++frame)
        {
            Frame(kFrame);
            if (Sequence() == nullptr)
                ended = frame;
            else if (frame > 8)
            {
                EXPECT_EQ(Sequence()->GetPlayingStepID(), 1u) << frame;
            }
        }
        if (flags != 0)
        {
            // Nod ends at frames 16, 24, 32, 40 and 48 and starts again each time.
            EXPECT_EQ(ended, 0);
            EXPECT_FALSE(Sequence()->IsCompleted());
            EXPECT_EQ(Steps(), 6u);
            EXPECT_EQ(Sequence()->FirstChild(), &Leaf(2));
            EXPECT_LT(Leaf(2).GetTime(), kFrame + 1e-6f);
        }
        else
        {
            EXPECT_EQ(ended, 16);
            EXPECT_EQ(Steps(), 2u);
        }
    }
}

TEST_F(DefinitionsTest, ALoopingSequenceKeepsAPendingStateUntilTheFrameLeavesByItsOutput)
{
    ASSERT_EQ(Mgr().Play(0x51000000u, 0, 0.0f), 1u);
    EXPECT_EQ(Top(), &Leaf(0));
    EXPECT_EQ(Mgr().PlayState(1, 0), 0x52000001u);
    ASSERT_NE(Sequence(), nullptr);
    EXPECT_TRUE(Sequence()->IsLooping());
    gHeard.clear();
    EXPECT_EQ(Mgr().PlayState(0, 0), EFAnimationMgr::kStateDeferred);
    EXPECT_EQ(Mgr().GetCurrentState(), 1u);
    EXPECT_TRUE(gHeard.empty());
    // The switch happens in the next frame update: leaving by output 7 (one step notification), into
    // idle with its cross-fade of 0.2 s.
    Frame(kFrame);
    EXPECT_EQ(Mgr().GetCurrentState(), 0u);
    EXPECT_EQ(Sequence(), nullptr);
    ASSERT_GE(gHeard.size(), 2u);
    EXPECT_EQ(gHeard[0].type, uint32_t(EF_NOTIFY_ANIM_SEQUENCE));
    EXPECT_EQ(gHeard[1].type, uint32_t(EF_NOTIFY_ANIMMGR_STATE_UPDATE));
    EXPECT_EQ(gHeard[1].data[0], 1u);
    EXPECT_EQ(gHeard[1].data[1], 0u);
    EXPECT_EQ(Mgr().GetLastPlayFlags() & AnimFlags::kTransitionMask, AnimFlags::kCrossFade);
}

TEST_F(DefinitionsTest, TreesBuildTheirBlendNodesAndExposeTheirValues)
{
    ASSERT_EQ(Mgr().Play(0x53000000u, 0, 0.0f), 1u);
    ASSERT_EQ(Top()->meType, ANIM_TYPE_BLEND);
    EXPECT_EQ(Mgr().GetLastPlayFlags() & (AnimFlags::kLoop | AnimFlags::kOneShot), AnimFlags::kLoop);
    EXPECT_FLOAT_EQ(Mgr().GetExposedValue(0x53000000u, 5), 0.5f);
    EXPECT_FLOAT_EQ(Mgr().GetExposedValue(0x53000000u, 6), 0.1f);
    EXPECT_EQ(Mgr().GetExposedValue(0x53000000u, 9), 0.0f);
    Mgr().SetExposedValue(0x53000000u, 5, 0.75f);
    Mgr().SetExposedValue(0x53000000u, 9, 0.75f);  // exposed by no node: nothing
    EXPECT_FLOAT_EQ(static_cast<EFHAnimBlendNode*>(Top())->GetParam(EF_EXPOSED_WEIGHT), 0.75f);
    EXPECT_FALSE(Leaf(0).IsStopped());
    EXPECT_FALSE(Leaf(2).IsStopped());
    // The inner blend node is built first; the outer one then owns value 5.
    ASSERT_EQ(Mgr().Play(0x53000001u, 0, 0.0f), 1u);
    EXPECT_FLOAT_EQ(Mgr().GetExposedValue(0x53000001u, 5), 1.0f);
    EXPECT_FLOAT_EQ(Mgr().GetExposedValue(0x53000001u, 8), 0.25f);
    // The first tree's node went with the replacement, and its values with it.
    EXPECT_EQ(Mgr().GetExposedValue(0x53000000u, 5), 0.0f);
    EXPECT_EQ(static_cast<EFAnimTree*>(Mgr().GetAnimTreeDef(0x53000000u))->GetExposedCount(), 0u);
    // A leaf root plays its animation itself.
    ASSERT_EQ(Mgr().Play(0x53000003u, 0, 0.0f), 1u);
    EXPECT_EQ(Top(), &Leaf(1));
    EXPECT_EQ(Mgr().GetLastPlayFlags() & (AnimFlags::kLoop | AnimFlags::kOneShot), AnimFlags::kOneShot);
    EXPECT_EQ(Mgr().GetExposedValue(0x53000001u, 5), 0.0f);
    Frame(kFrame);
    EXPECT_NEAR(Leaf(1).GetTime(), kFrame, 1e-6f);
}

TEST_F(DefinitionsTest, ATreeThatPlaysOneAnimationTwiceIsRefusedWithAMessage)
{
    ASSERT_EQ(Mgr().Play(0, 0, 0.0f), 1u);
    gSaid.clear();
    dtsystem::SetReportSink([](const char* text) { gSaid += text; });
    EXPECT_EQ(Mgr().Play(0x53000002u, 0, 0.0f), 0u);
    dtsystem::SetReportSink(nullptr);
    const std::string said = gSaid;
    EXPECT_NE(said.find("is played twice"), std::string::npos) << said;
    EXPECT_EQ(Top(), &Leaf(0));  // what played before goes on
    EXPECT_EQ(Top()->NextSibling(), nullptr);
    EXPECT_TRUE(Leaf(1).IsStopped());
    EXPECT_EQ(Leaf(1).Parent(), nullptr);
    Frame(kFrame);
}
}  // namespace

namespace
{
// The sample and three sequences more: 4 "posed": reach =(pose transition 1, 0.25 s)=> nod;
// 5 "refade": a looping step of nod whose default link is a cross-fade of 0.25 s to an output step;
// 6 "pingpong": two looping steps linked to each other.
class MoreSequencesTest : public DefinitionsTest
{
protected:
    MoreSequencesTest()
    {
        mArmDefinitions.mSequences.push_back({"posed", 0, {animres::Step(29, 1, {{1, 1, 0.25f}}), animres::Step(29, 2, {})}});
        mArmDefinitions.mSequences.push_back(
            {"refade", 0, {animres::Step(30, 2, {{1, 3, 0.25f}}), animres::Step(32, 7, {})}});
        mArmDefinitions.mSequences.push_back(
            {"pingpong", 0, {animres::Step(30, 0, {{1, 0, 0.0f}}), animres::Step(30, 1, {{0, 0, 0.0f}})}});
    }
};
}  // namespace

TEST_F(MoreSequencesTest, APoseTransitionStartsTheNextStepFromTheLastPose)
{
    ASSERT_EQ(Mgr().Play(0x52000004u, 0, 0.0f), 1u);
    for (int frame = 1; frame <= 8; ++frame)
        Frame(kFrame);
    // Reach ended in frame 8: nod starts from reach's last pose, blended over 0.25 s.
    ASSERT_EQ(Sequence()->GetPlayingStepID(), 1u);
    EFHAnimBaseNode* child = Sequence()->FirstChild();
    ASSERT_EQ(child->meType, ANIM_TYPE_BLEND);
    EXPECT_EQ(static_cast<EFHAnimBlendNode*>(child)->GetMode(), EFHAnimBlendNode::kPoseBlend);
    EXPECT_NE(child->muiPlayFlags & AnimFlags::kPoseTransition1, 0u);
    EXPECT_EQ(child->FirstChild(), &Leaf(2));
    EXPECT_EQ(Sequence()->GetTransitionNode(), child);
    EXPECT_TRUE(Leaf(1).IsStopped());
    for (int frame = 0; frame < 3; ++frame)
        Frame(kFrame);
    EXPECT_EQ(Sequence()->FirstChild(), &Leaf(2));  // the blend ended; nod alone
    EXPECT_EQ(Sequence()->GetTransitionNode(), nullptr);
}

TEST_F(MoreSequencesTest, ALoopingStepWithACrossFadedLinkReloadsItsAnimationBeforeItsEnd)
{
    ASSERT_EQ(Mgr().Play(0x52000005u, 0, 0.0f), 1u);
    std::vector<int> restarts;
    float last = 0.0f;
    for (int frame = 1; frame <= 20; ++frame)
    {
        Frame(kFrame);
        ASSERT_NE(Sequence(), nullptr);
        EXPECT_TRUE(Sequence()->IsLooping());
        if (Leaf(2).GetTime() < last)
            restarts.push_back(frame);
        last = Leaf(2).GetTime();
    }
    // Nod (1 s) is loaded again each time 0.25 s are left: at 0.75 s of it, every six frames.
    EXPECT_EQ(restarts, (std::vector<int>{6, 12, 18}));
    EXPECT_EQ(Steps(), 0u);
}

TEST_F(MoreSequencesTest, StartStepsAndExitsOfLoopingStepsThatLeadNowhere)
{
    EFAnimSequenceDef* def = Mgr().GetAnimSequenceDef(0x52000000u);
    uint32_t flags = 0;
    gHeard.clear();
    // A start step without an object: the initial step (the input step, passed).
    std::unique_ptr<EFHAnimSequenceNode> node(def->CreateNode(9, flags));
    EXPECT_EQ(node->GetPlayingStepID(), 1u);
    EXPECT_EQ(Steps(), 1u);
    node.reset(def->CreateNode(2, flags));
    EXPECT_EQ(node->GetPlayingStepID(), 2u);
    node.reset();
    // Two looping steps that link to each other: an exit neither leads to is none, found without
    // following the loop forever.
    ASSERT_EQ(Mgr().Play(0x52000006u, 0, 0.0f), 1u);
    ASSERT_TRUE(Sequence()->IsLooping());
    Sequence()->NextStep(7);
    EXPECT_FALSE(Sequence()->IsLooping());
    Frame(kFrame);
}
