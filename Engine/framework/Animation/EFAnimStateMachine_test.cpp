// State-machine play on the animation scene's arm, with a state machine and a sequence of the test's own
// (the definitions' interfaces): the initial state, completion reported once, immediate switches with
// their transitions, notifications and state events, an additive state layered without a switch, and a
// switch requested while a looping sequence plays, carried out in the next frame update.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "Engine/framework/Animation/AnimationScene_testutil.h"
#include "Engine/framework/Animation/EFAnimDefinitions.h"

namespace
{
using animtest::AnimationSceneTest;

class FakeSequence : public EFHAnimSequenceNode
{
public:
    explicit FakeSequence(std::vector<uint32_t>* steps) : mpSteps(steps) {}
    bool IsLooping() const override { return true; }
    void NextStep(uint32_t output) override { mpSteps->push_back(output); }
    void Stop() override
    {
        LeaveParent();
        mTransfoOutput.Release();
        EFAnim::Stop();
    }

private:
    std::vector<uint32_t>* mpSteps;
};

class FakeSequenceDef : public EFAnimSequenceDef
{
public:
    FakeSequenceDef(EF3dObj* model, std::vector<uint32_t>* steps) : mpModel(model), mpSteps(steps) {}
    const char* GetName() const override { return "loopy"; }
    EFHAnimSequenceNode* CreateNode(uint32_t inputStep, uint32_t& flags) override
    {
        mInputs.push_back(inputStep);
        FakeSequence* node = new FakeSequence(mpSteps);
        node->mp3dObj = mpModel;
        flags = EFAnimationMgr::MergePlayFlags(flags, AnimFlags::kLoop);
        return node;
    }
    std::vector<uint32_t> mInputs;

private:
    EF3dObj* mpModel;
    std::vector<uint32_t>* mpSteps;
};

// States: 0 plays "reach" (one shot), 1 "wave" (loops, event words 5 and 6), 2 additive "nod", 3 the
// sequence. From 0 to 1: a cross-fade of 0.5 s; every other pair: no transition. Inputs and outputs are
// from * 10 + to.
class FakeMachine : public EFAnimStateMachine
{
public:
    FakeMachine(EFAnimationMgr& mgr, uint32_t owner) : mMgr(mgr), muiOwner(owner) {}
    const char* GetName() const override { return "arm"; }
    uint32_t GetInitialState() const override { return 0; }
    uint32_t GetCurrentState() const override { return muiState; }
    void SetCurrentState(uint32_t state) override { muiState = state; }
    void SetAnimSet(uint32_t set) override { muiSet = set; }
    bool GetStateInfo(uint32_t state, EFAnimStateInfo& out) const override
    {
        if (state > 3)
            return false;
        out = EFAnimStateInfo{state == 2 ? EFAnimStateInfo::kAdditive : EFAnimStateInfo::kPlain, 0, {0, 0},
                              0.1f, 0.5f, 0.1f, -1.0f};
        if (state == 1)
            out.mauiEventWords[0] = 5, out.mauiEventWords[1] = 6;
        return true;
    }
    EFAnimTransition GetTransitionTo(uint32_t from, uint32_t to) const override
    {
        return from == 0 && to == 1 ? EFAnimTransition{3, 0.5f} : EFAnimTransition{0, 0.0f};
    }
    uint32_t GetStateInput(uint32_t from, uint32_t to) const override { return from * 10 + to; }
    uint32_t GetStateOutput(uint32_t from, uint32_t to) const override { return from * 10 + to; }
    EFAnim* Create(uint32_t state, uint32_t flags, uint32_t input, uint32_t& outFlags, uint32_t* outChild) override
    {
        static const uint32_t kChild[4] = {1, 0, 2, 0x52000000u};
        outFlags = EFAnimationMgr::MergePlayFlags(flags, state == 1 || state == 3 ? AnimFlags::kLoop : AnimFlags::kOneShot);
        EFAnim* node = mMgr.CreateAnimSequence(kChild[state], input, outFlags);
        if (node != nullptr && outChild != nullptr)
            *outChild = kChild[state];
        return node;
    }
    uint32_t GetOwner() const override { return muiOwner; }
    uint32_t GetId() const override { return 0x51000000u; }

    uint32_t muiSet = 0;

private:
    EFAnimationMgr& mMgr;
    uint32_t muiOwner;
    uint32_t muiState = 0;
};

struct Heard
{
    uint32_t type, key;
    std::array<uint32_t, 4> data;
};
std::vector<Heard> gHeard;
long Hear(const EFLogicCallbackData* cb, void* data)
{
    const uint32_t* w = static_cast<const uint32_t*>(data);
    const uint32_t type = cb->muiUserValue >> 16, key = cb->muiUserValue & 0xFFFF;
    gHeard.push_back({type, key, {w[0], w[1], type == 13 ? w[2] : 0, type == 13 ? w[3] : 0}});
    return 0;
}

class StateMachineTest : public AnimationSceneTest
{
protected:
    void SetUp() override
    {
        AnimationSceneTest::SetUp();
        const uint32_t owner = Arm().GetUid();
        mpMachine = new FakeMachine(Mgr(), owner);
        Mgr().SetNbAnimStateMachinesDef(1);
        Mgr().AddAnimStateMachineDef(mpMachine, 0);
        mpSequence = new FakeSequenceDef(Arm().mpModel, &mSteps);
        Mgr().SetNbAnimSequencesDef(1);
        Mgr().AddAnimSequenceDef(mpSequence, 0);
        gHeard.clear();
        EFNotificationMgr* r = EFNotificationMgr::GetEngineRegistry();
        auto listen = [&](EFNotifyType_e_ type, uint32_t key) {
            EFLogicCallbackData* cb = new EFLogicCallbackData();
            cb->muiUserValue = (uint32_t(type) << 16) | (key & 0xFFFF);
            r->RegisterNotify(type, owner, key, Hear, cb);
        };
        for (uint32_t state = 0; state < 4; ++state)
            listen(EF_NOTIFY_ANIMMGR_STATE_PLAY, state);
        listen(EF_NOTIFY_ANIMMGR_STATE_UPDATE, owner);
        listen(EF_NOTIFY_ANIM_EVENT, owner);
    }
    std::vector<Heard> Take()
    {
        std::vector<Heard> h = gHeard;
        gHeard.clear();
        return h;
    }
    uint32_t Owner() const { return Arm().GetUid() & 0xFFFF; }

    FakeMachine* mpMachine = nullptr;
    FakeSequenceDef* mpSequence = nullptr;
    std::vector<uint32_t> mSteps;
};

const uint32_t kNone = 0xFFFFFFFFu;
}  // namespace

TEST_F(StateMachineTest, StatesPlayTheirTransitionsAndReportEachSwitchAndCompletionOnce)
{
    Mgr().SetAnimSet(7);
    ASSERT_EQ(Mgr().Play(0x51000000u, 0, 0.0f), 1u);
    EXPECT_EQ(Mgr().GetCurrentStateMachine(), mpMachine);
    EXPECT_EQ(Mgr().GetCurrentState(), 0u);
    EXPECT_EQ(mpMachine->muiSet, 7u);
    EXPECT_FALSE(Leaf(1).IsStopped());
    // "reach" ends after 1 s: one completion, in the frame it completes.
    for (int frame = 1; frame <= 6; ++frame)
    {
        Frame(0.25f);
        const std::vector<Heard> heard = Take();
        if (frame == 4)
        {
            ASSERT_EQ(heard.size(), 2u);
            EXPECT_EQ(heard[0].type, 3u);
            EXPECT_EQ(heard[0].key, 0u);
            EXPECT_EQ(heard[0].data[0], 0u);
            EXPECT_EQ(heard[0].data[1], kNone);
            EXPECT_EQ(heard[1].type, 4u);
        }
        else
        {
            EXPECT_TRUE(heard.empty()) << frame;
        }
    }
    // An immediate switch: notifications 3 (keyed by the state entered) and 4, then the state's event.
    EXPECT_EQ(Mgr().PlayState(1, 0), 0u);
    std::vector<Heard> heard = Take();
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].type, 3u);
    EXPECT_EQ(heard[0].key, 1u);
    EXPECT_EQ(heard[0].data[0], kNone);
    EXPECT_EQ(heard[0].data[1], 1u);
    EXPECT_EQ(heard[1].type, 4u);
    EXPECT_EQ(heard[2].type, 13u);
    EXPECT_EQ(heard[2].data[0], 0x51000000u);
    EXPECT_EQ(heard[2].data[1], 10u);
    EXPECT_EQ(Mgr().GetCurrentState(), 1u);
    EXPECT_EQ(Mgr().GetLastPlayFlags() & 0x1Fu, AnimFlags::kLoop | AnimFlags::kCrossFade);
    EFHAnimBaseNode* top = Mgr().GetRootNode().FirstChild();
    ASSERT_EQ(top->meType, ANIM_TYPE_BLEND);
    EXPECT_EQ(static_cast<EFHAnimBlendNode*>(top)->GetMode(), EFHAnimBlendNode::kCrossFade);
    // An additive state layers over what plays and leaves the current state alone.
    EXPECT_EQ(Mgr().PlayState(2, 0), 2u);
    EXPECT_EQ(Mgr().GetCurrentState(), 1u);
    EXPECT_EQ(static_cast<EFHAnimBlendNode*>(Mgr().GetRootNode().FirstChild())->GetMode(), EFHAnimBlendNode::kFadeIn);
    EXPECT_TRUE(Take().empty());
    // The sequence state: entered at once, by its input step.
    EXPECT_EQ(Mgr().PlayState(3, 0), 0x52000000u);
    ASSERT_NE(Mgr().GetCurrentSequence(), nullptr);
    EXPECT_EQ(mpSequence->mInputs, std::vector<uint32_t>{13});
    EXPECT_EQ(Take().size(), 2u);
    // While it loops, a switch waits for the next frame update.
    EXPECT_EQ(Mgr().PlayState(0, 0), EFAnimationMgr::kStateDeferred);
    EXPECT_EQ(Mgr().GetCurrentState(), 3u);
    EXPECT_TRUE(Take().empty());
    Frame(0.1f);
    EXPECT_EQ(mSteps, std::vector<uint32_t>{30});
    EXPECT_EQ(Mgr().GetCurrentSequence(), nullptr);
    EXPECT_EQ(Mgr().GetCurrentState(), 0u);
    heard = Take();
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard[0].type, 3u);
    EXPECT_EQ(heard[0].key, 3u);  // keyed by the state left
    EXPECT_EQ(heard[0].data[0], 3u);
    EXPECT_EQ(heard[0].data[1], 0u);
    EXPECT_EQ(Mgr().GetRootNode().FirstChild(), &Leaf(1));
    // Any other play request forgets the state machine.
    Mgr().Play(0, 0, 0.0f);
    EXPECT_EQ(Mgr().GetCurrentStateMachine(), nullptr);
    EXPECT_EQ(Mgr().PlayState(1, 0), EFAnimationMgr::kNoState);
}
