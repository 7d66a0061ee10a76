// The game-logic manager: which objects think each frame, their state index and wait timer, the logic
// timers in real, scaled and held time, notifications around the frame, and game buffers by id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/framework/World/GameObjectWorld_testutil.h"

namespace
{
using database::GameObjectInstance;
using gotest::Api;
using gotest::TestWorld;

std::vector<unsigned long> gCalls;
std::string gOrder;

long State(void*)
{
    gCalls.push_back(Api().GetUID(kHandleSelf));
    return 0;
}
long OnTimer(void* data)
{
    gOrder += "T" + std::to_string(reinterpret_cast<uintptr_t>(data) & 0xF);
    return 0;
}
long OnListen(void*)
{
    gCalls.push_back(Api().GetUID(kHandleSelf));
    return 0;
}
long OnBegin(void*)
{
    gOrder += "B";
    return 0;
}
long OnEnd(void*)
{
    gOrder += "E";
    return 0;
}

class GameLogicMgrTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gCalls.clear();
        gOrder.clear();
        mWorld.reset(new TestWorld(0));
        for (auto [i, fn] :
             {std::pair<int, LogicFunc_>{0, State}, {1, OnTimer}, {2, OnBegin}, {3, OnEnd}, {4, OnListen}})
        {
            mWorld->mCode->SetFunction(i, fn);
        }
    }
    void TearDown() override { mWorld.reset(); }
    EFGameLogicMgr& Logic() { return *mWorld->mLogic; }
    unsigned long Thinking()
    {
        const unsigned long id = mWorld->Create();
        Api().SetNextState(id, 0);
        return id;
    }
    int Calls(unsigned long id) const { return int(std::count(gCalls.begin(), gCalls.end(), id)); }
    void Update(float dt, float speed = 1.0f)
    {
        const EFDeltaTime times = {dt, dt * speed, dt, speed};
        Logic().Update(times);
    }

    std::unique_ptr<TestWorld> mWorld;
};

// Without culling no object is in view, so every frame walks the table: enabled and cut-scene objects
// think, disabled and killed ones do not. Once objects are in view only they think.
TEST_F(GameLogicMgrTest, WhoThinksEachFrame)
{
    const unsigned long enabled = Thinking();
    const unsigned long disabled = Thinking();
    const unsigned long cutScene = Thinking();
    const unsigned long killed = Thinking();
    Api().EnableObject(disabled, 0);
    mWorld->Get(cutScene)->Disable();
    mWorld->Get(cutScene)->EnterCutScene();
    EXPECT_TRUE(Logic().IsRunAllPending());
    Update(0.02f);
    EXPECT_FALSE(Logic().IsRunAllPending());
    Api().KillObject(killed);
    Update(0.02f);
    EXPECT_EQ(Calls(enabled), 2);
    EXPECT_EQ(Calls(cutScene), 2);
    EXPECT_EQ(Calls(disabled), 0);
    EXPECT_EQ(Calls(killed), 1) << "killed this frame: not called again";
    // The in-view pipeline, once culling fills it: even a disabled object in it runs.
    gCalls.clear();
    mWorld->mWorld->AddToPipeline(PIPELINE_IN_VIEW, mWorld->Get(disabled));
    Update(0.02f);
    EXPECT_EQ(gCalls, std::vector<unsigned long>{disabled});
}

// Wait timer: -1 asleep, 0 every frame, > 0 counted down by the frame time, running in the frame where
// it is spent and then held at 0; no state index, no call.
TEST_F(GameLogicMgrTest, TheWaitTimerAndTheStateIndexDecideWhetherTheStateRuns)
{
    const unsigned long o = Thinking();
    Update(0.1f);
    EXPECT_EQ(Calls(o), 1);
    Api().Sleep(o, 0.25f);
    Update(0.1f);
    Update(0.1f);
    EXPECT_EQ(Calls(o), 1);
    Update(0.1f);
    EXPECT_EQ(Calls(o), 2);
    EXPECT_EQ(mWorld->Get(o)->GetWaitTimer(), 0.0f);
    Api().Sleep(o, -1.0f);
    for (int i = 0; i < 5; ++i)
    {
        Update(1.0f);
    }
    EXPECT_EQ(Calls(o), 2);
    Api().Sleep(o, 0.0f);
    Update(0.1f);
    EXPECT_EQ(Calls(o), 3);
    Api().SetNextState(o, -1);
    EXPECT_EQ(Api().GetCurrentStateID(o), -1);
    Update(0.1f);
    EXPECT_EQ(Calls(o), 3);
    // Scaled time: a speed of 0 holds the wait.
    Api().SetNextState(o, 0);
    Api().Sleep(o, 0.05f);
    Update(0.1f, 0.0f);
    EXPECT_EQ(Calls(o), 3);
}

// Timers: interval 0.5 updated by 0.3 notifies on the second and fourth update and then holds 0.2; an
// owner with GameObjFlags 0x2 counts scaled time (speed 0 stops it), one with 0x20 or clip flag 0x200 is
// held; notification 23 comes before the timers and 24 after the state functions.
TEST_F(GameLogicMgrTest, TimersCountRealScaledOrNoTimeAndNotifyBetweenTheFrameNotifications)
{
    const unsigned long owner = Thinking();
    EFGameTimer* timer = Logic().CreateTimer();
    EXPECT_EQ(timer->GetHandle(), EFGameLogicMgr::kFirstTimerHandle + 1) << "the manager took the first";
    timer->SetOwner(mWorld->Get(owner));
    timer->mfInterval = 0.5f;
    ASSERT_EQ(Api().RegisterNotify(owner, timer->GetHandle(), EF_NOTIFY_TIMER, 1), EFR_OK);
    ASSERT_EQ(Api().RegisterNotify(owner, kHandleNone, EF_NOTIFY_LOGIC_BEGIN, 2), EFR_OK);
    ASSERT_EQ(Api().RegisterNotify(owner, kHandleNone, EF_NOTIFY_LOGIC_END, 3), EFR_OK);
    for (int i = 0; i < 4; ++i)
    {
        Update(0.3f);
    }
    EXPECT_EQ(gOrder, "BEBT1EBEBT1E");
    EXPECT_NEAR(timer->mfTime, 0.2f, 1e-6f);

    const float before = timer->mfTime;
    mWorld->Get(owner)->SetGameObjFlags(GameObjectInstance::kFlagScaledTime);
    Update(0.1f, 0.0f);
    EXPECT_EQ(timer->mfTime, before) << "scaled time at speed 0";
    Update(0.1f, 2.0f);
    EXPECT_NEAR(timer->mfTime, before + 0.2f, 1e-6f);
    for (uint32_t hold : {0u, 1u})
    {
        const float held = timer->mfTime;
        if (hold == 0)
        {
            mWorld->Get(owner)->SetGameObjFlags(GameObjectInstance::kFlagTimersHeld);
        }
        else
        {
            mWorld->Get(owner)->SetGameObjFlags(0);
            mWorld->Get(owner)->SetCurrentClipping(kClipTimersHeld, false);
        }
        Update(0.1f);
        EXPECT_EQ(timer->mfTime, held) << hold;
    }
    // An owner's final release leaves the timer running on its own.
    mWorld->Get(owner)->SetCurrentClipping(0, false);
    Api().KillObject(owner);
    mWorld->Frame();
    EXPECT_EQ(timer->GetOwner(), nullptr);
    const float alone = timer->mfTime;
    Update(0.05f);
    EXPECT_NEAR(timer->mfTime, alone + 0.05f, 1e-6f);
    const unsigned long handle = timer->GetHandle();
    Logic().DestroyTimer(timer);
    EXPECT_EQ(Logic().GetTimer(handle), nullptr);
}

TEST_F(GameLogicMgrTest, AnIntervalOfZeroNotifiesEveryUpdateAndInitializeRestartsTheHandles)
{
    EFGameTimer* timer = Logic().CreateTimer();
    timer->mfInterval = 0.0f;
    const unsigned long owner = Thinking();
    timer->SetOwner(mWorld->Get(owner));
    ASSERT_EQ(Api().RegisterNotify(owner, timer->GetHandle(), EF_NOTIFY_TIMER, 1), EFR_OK);
    Update(0.1f);
    Update(0.2f);
    EXPECT_EQ(std::count(gOrder.begin(), gOrder.end(), 'T'), 2);
    EXPECT_NEAR(timer->mfTime, 0.3f, 1e-6f);
    Logic().Terminate();
    EXPECT_EQ(Logic().GetTimerCount(), 0u);
    EXPECT_TRUE(Logic().IsRunAllPending());
    Logic().Initialize();
    EXPECT_EQ(Logic().CreateTimer()->GetHandle(), EFGameLogicMgr::kFirstTimerHandle + 1);
}

// A timer's listener other than its owner: its registration goes with its release, so a new object in
// the freed pool slot is never called for it (it once was); a listener that unregisters is called no more.
TEST_F(GameLogicMgrTest, AReleasedListenerOfAnotherObjectsTimerIsCalledNoMore)
{
    const ApiExtraTimers_& timers = *reinterpret_cast<const ApiExtraTimers_*>(&gApiExtra[kApiExtraTimerSlot]);
    const unsigned long owner = mWorld->Create();
    ASSERT_EQ(Api().PushCurrentObject(owner), EFR_OK);
    const unsigned long timer = timers.TimerCreate();
    ASSERT_EQ(Api().PopCurrentObject(), EFR_OK);
    timers.TimerSetFrequency(timer, 0.1f);
    const unsigned long listener = mWorld->Create();
    database::GameObjectInstance* const slot = mWorld->Get(listener);
    timers.TimerRegisterNotify(listener, timer, 4);
    Update(0.1f);
    EXPECT_EQ(gCalls, std::vector<unsigned long>{listener});
    Api().KillObject(listener);
    mWorld->Frame(0.01f);
    const unsigned long newcomer = mWorld->Create();
    ASSERT_EQ(mWorld->Get(newcomer), slot) << "the new object takes the freed pool slot";
    gCalls.clear();
    Update(0.1f);
    EXPECT_TRUE(gCalls.empty()) << "called for " << std::hex << (gCalls.empty() ? 0 : gCalls[0]);
    EXPECT_EQ(Logic().GetNotificationMgr().GetRegistrationCount(), 0u);

    timers.TimerRegisterNotify(newcomer, timer, 4);
    timers.TimerUnregisterNotify(owner, timer);  // not the listener: nothing
    Update(0.1f);
    EXPECT_EQ(gCalls, std::vector<unsigned long>{newcomer});
    timers.TimerUnregisterNotify(newcomer, timer);
    Update(0.1f);
    EXPECT_EQ(gCalls, std::vector<unsigned long>{newcomer});
    timers.TimerDestroy(timer);
}

// Game buffers by id: shared whatever the size asked, kept by the first free, freed by the second.
TEST_F(GameLogicMgrTest, GameBuffersAreSharedByIdAndFreedOnTheirLastRelease)
{
    uint8_t* a = static_cast<uint8_t*>(Api().GetGameBuffer(7, 16));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(a, a + 16), std::vector<uint8_t>(16, 0));
    a[3] = 42;
    Api().FreeGameBuffer(7);
    EXPECT_EQ(Api().GetGameBuffer(7, 64), a) << "the existing block, whatever the size";
    EXPECT_EQ(a[3], 42);
    EXPECT_NE(Api().GetGameBuffer(8, 4), a);
    EFGameMemoryMgr& memory = Logic().GetGameMemory();
    EXPECT_EQ(memory.GetGameBufferObject(7)->mpBlock->muiRefCount, 1u);
    Api().FreeGameBuffer(7);
    Api().FreeGameBuffer(7);
    EXPECT_EQ(memory.GetGameBufferObject(7), nullptr);
    Api().FreeGameBuffer(99);  // unknown: nothing
    EXPECT_EQ(memory.GetBufferCount(), 1u);
    Logic().Terminate();
    EXPECT_EQ(memory.GetBufferCount(), 0u);
}
}  // namespace
