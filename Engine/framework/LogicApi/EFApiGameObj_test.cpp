// gApiGameObj as logic uses it: bad input gets its result code and changes nothing; placement,
// orientation, list queries, the logic-stack push and interfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "Engine/framework/World/GameObjectWorld_testutil.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"

namespace
{
using database::GameObjectInstance;
using gotest::Api;
using gotest::TestWorld;

class ApiGameObjTest : public ::testing::Test
{
protected:
    void SetUp() override { mWorld.reset(new TestWorld(2, {}, 16)); }
    void TearDown() override { mWorld.reset(); }
    const DTMatrix& Local(unsigned long id) { return mWorld->Get(id)->GetTransfo()->GetLMatrix(); }
    const DTMatrix& WorldM(unsigned long id) { return mWorld->Get(id)->GetTransfo()->GetWMatrix(); }
    // Run-time objects made in a group (their group bit mask).
    std::vector<unsigned long> CreateInGroup(int count, uint32_t mask)
    {
        std::vector<unsigned long> objects;
        for (int i = 0; i < count; ++i)
        {
            objects.push_back(mWorld->Create());
            Api().SetGroupBitMask(objects.back(), mask);
        }
        return objects;
    }

    std::unique_ptr<TestWorld> mWorld;
};

// Stale, foreign and zero handles, an object already killed, a loop in the tree, a definition naming a
// missing code resource and a full pool: each gets the code of its entry and changes nothing.
TEST_F(ApiGameObjTest, BadInputGetsItsResultAndChangesNothing)
{
    const unsigned long a = mWorld->Create();
    const unsigned long b = mWorld->Create();
    const unsigned long stale = mWorld->Create();
    Api().KillObject(stale);
    mWorld->Frame();
    const unsigned long killed = mWorld->Create();
    Api().KillObject(killed);
    const unsigned long foreign = mWorld->Proxy("crate");
    const unsigned long placed = mWorld->Placed(gotest::kBaseIndex, 0);
    for (unsigned long bad : {stale, killed, foreign, 0ul, 0x2A8FF123ul, kHandleSelf})
    {
        LogicInterface_t_* out = reinterpret_cast<LogicInterface_t_*>(1);
        EXPECT_EQ(Api().EnableObject(bad, 0), EFR_NO_GAME_OBJECT) << std::hex << bad;
        EXPECT_EQ(Api().RegisterInterface(bad, LogicInterface_t_{0, 1, nullptr, 0}), EFR_NO_GAME_OBJECT);
        EXPECT_EQ(Api().QueryInterface(bad, 1, &out), EFR_NO_GAME_OBJECT);
        EXPECT_EQ(out, reinterpret_cast<LogicInterface_t_*>(1)) << "out untouched";
        EXPECT_EQ(Api().RegisterNotify(bad, kHandleNone, EF_NOTIFY_TIMER, 0), EFR_NO_GAME_OBJECT);
        EXPECT_EQ(Api().GetLogicFlags(bad), 0xFFFFFFFFul);
        EXPECT_EQ(Api().GetCurrentStateID(bad), -1);
        EXPECT_EQ(Api().IsGameObjectVisible(bad), -1);
        EXPECT_EQ(Api().GetUID(bad), 0ul);
        EXPECT_EQ(Api().KillObject(bad), EFR_OK);
        DTTransfo* t = nullptr;
        EXPECT_EQ(Api().GetTransfo(bad, GameObjectInstance::kJointSelf, &t), EFR_NULL_POINTER);
        if (bad != foreign)
        {
            EXPECT_EQ(Api().CreateGameObject(bad, nullptr), 0ul) << "not a definition proxy";
        }
        const DTVector3d step(1, 0, 0);
        Api().Translate(bad, &step);
        Api().AddChild(a, GameObjectInstance::kJointSelf, bad, 0);
        Api().AddChild(bad, GameObjectInstance::kJointSelf, a, 0);
    }
    EXPECT_EQ(Api().CreateGameObject(a, nullptr), 0ul) << "a game object is no proxy";
    EXPECT_EQ(mWorld->Get(a)->GetParent(), nullptr);
    EXPECT_EQ(mWorld->Get(a)->GetFirstChild(), nullptr);
    EXPECT_EQ(Api().PushCurrentObject(kHandleSelf), EFR_WRONG_OBJECT);
    EXPECT_EQ(Api().PushCurrentObject(stale), EFR_NO_GAME_OBJECT);
    EXPECT_EQ(Api().PopCurrentObject(), EFR_STACK_MISMATCH);

    // Loops: an object under itself or under its own descendant.
    Api().AddChild(a, GameObjectInstance::kJointSelf, b, 0);
    Api().AddChild(b, GameObjectInstance::kJointSelf, a, 0);
    Api().AddChild(a, GameObjectInstance::kJointSelf, a, 0);
    EXPECT_EQ(mWorld->Get(a)->GetParent(), nullptr);
    EXPECT_EQ(mWorld->Get(b)->GetParent(), mWorld->Get(a));
    unsigned long parent = 77;
    Api().GetParentID(b, &parent);
    EXPECT_EQ(parent, a);
    Api().GetParentID(placed, &parent);
    EXPECT_EQ(parent, 0ul);

    // Interfaces: a count and a pointer that disagree.
    LogicInterface_t_ two[2] = {{0, 5, nullptr, 0}, {0, 3, nullptr, 0}};
    EXPECT_EQ(Api().RegisterInterfaces(a, 2, nullptr), EFR_INTERFACE_COUNT);
    EXPECT_EQ(Api().RegisterInterfaces(a, 0, two), EFR_INTERFACE_COUNT);
    EXPECT_EQ(Api().RegisterInterfaces(a, 2, two), EFR_OK);
    LogicInterface_t_* found = nullptr;
    EXPECT_EQ(Api().QueryInterface(a, 3, &found), EFR_OK);
    EXPECT_EQ(found->muiOwnerId, a);
    EXPECT_EQ(Api().QueryInterface(a, 4, &found), EFR_NO_INTERFACE);
    EXPECT_EQ(Api().RegisterInterfaces(a, 0, nullptr), EFR_OK);
    EXPECT_EQ(Api().QueryInterface(a, 3, &found), EFR_NO_INTERFACE);

    // A definition naming a code resource that is not there: an object without logic.
    const unsigned long ghost = mWorld->Create("ghost");
    ASSERT_NE(ghost, 0ul);
    EXPECT_EQ(mWorld->Get(ghost)->GetCodeResource(), nullptr);
    EXPECT_NE(mWorld->Get(ghost)->GetLogicFlags() & database::GameLogicInstance::kLogicNone, 0u);
    EXPECT_EQ(Api().SendMessageTo(ghost, 1, 0, nullptr), 0);

    // A full pool: no object, nothing entered.
    const uint32_t before = mWorld->mWorld->GetObjectCount();
    unsigned long made = 0;
    while (mWorld->Create() != 0)
    {
        ++made;
    }
    EXPECT_EQ(mWorld->Create(), 0ul);
    EXPECT_EQ(mWorld->mWorld->GetObjectCount(), before + made);
}

// A proxy of a load unit that is being unloaded makes nothing.
TEST_F(ApiGameObjTest, AProxyOfAnUnloadingUnitMakesNothing)
{
    const unsigned long proxy = mWorld->Proxy("crate");
    lip::LoadUnit* lu = mWorld->mBase->GetLoadUnit();
    lu->SetFlags(lu->GetFlags() | lip::kLoadUnitFlagUnloading);
    const uint32_t count = mWorld->mWorld->GetObjectCount();
    EXPECT_EQ(Api().CreateGameObject(proxy, nullptr), 0ul);
    EXPECT_EQ(mWorld->mWorld->GetObjectCount(), count);
    lu->SetFlags(lu->GetFlags() & ~lip::kLoadUnitFlagUnloading);
}

TEST_F(ApiGameObjTest, TranslationAndRotationFollowTheirThresholds)
{
    const unsigned long o = mWorld->Create();
    const DTVector3d tiny(1e-6f, 0, 0);
    const DTVector3d small(1e-5f, 0, 0);
    Api().Translate(o, &tiny);
    EXPECT_EQ(Local(o)[3][0], 0.0f);
    Api().Translate(o, &small);
    EXPECT_EQ(Local(o)[3][0], 1e-5f);
    const DTVector3d up(0, 1, 0);
    const DTVector3d at(0, 0, 1);
    Api().SetRotation(o, &up, 3.2f);
    EXPECT_EQ(Local(o)[0][0], 1.0f) << "beyond pi: nothing";
    Api().SetRotation(o, &up, 3.1416f);
    EXPECT_NEAR(Local(o)[0][0], -1.0f, 1e-4f);
    const DTVector3d zero(0, 0, 0);
    Api().Rotate(o, &zero, 1.0f);
    EXPECT_EQ(Local(o)[0][0], 1.0f) << "a zero axis resets the orientation";
    EXPECT_EQ(Local(o)[3][0], 1e-5f) << "and keeps the position";
    // AlignAtWith: along the current at axis nothing turns; the opposite turns half around the up axis.
    Api().AlignAtWith(o, &at);
    EXPECT_EQ(Local(o)[2][2], 1.0f);
    const DTVector3d back(0, 0, -1);
    Api().AlignAtWith(o, &back);
    EXPECT_EQ(Local(o)[2][2], -1.0f);
    EXPECT_EQ(Local(o)[0][0], -1.0f);
    EXPECT_EQ(Local(o)[1][1], 1.0f);
    const DTVector3d right(1, 0, 0);
    Api().AlignAtWith(o, &right);
    EXPECT_NEAR(Local(o)[2][0], 1.0f, 1e-5f);
    // Placement reads bring the world matrix up to date through the chain.
    const unsigned long child = mWorld->Create();
    Api().AddChild(o, GameObjectInstance::kJointSelf, child, 1);
    const DTVector3d move(0, 3, 0);
    Api().Translate(o, &move);
    DTVector3d position(9, 9, 9);
    Api().GetPosition(child, GameObjectInstance::kJointSelf, &position);
    EXPECT_NEAR(position.y, 3.0f, 1e-6f);
    DTVector3d untouched(9, 9, 9);
    Api().GetPosition(child, 5, &untouched);
    EXPECT_EQ(untouched.x, 9.0f) << "no joint without a model: output untouched";
}

// Physics pause and the context word need a physics object.
TEST_F(ApiGameObjTest, PhysicsEntriesNeedAPhysicsObject)
{
    const unsigned long o = mWorld->Create();
    Api().SetLogicFlag(o, 0x8 | 0x2);
    EXPECT_EQ(Api().GetLogicFlags(o), 0x2ul);
    Api().SetContextFlag(o, 5);
    EXPECT_EQ(Api().GetContextFlag(o), 0ul);
    ASSERT_NE(mWorld->Get(o)->CreatePhysic(0), nullptr);
    Api().SetLogicFlag(o, 0x8);
    EXPECT_EQ(Api().GetLogicFlags(o), 0xAul);
    Api().SetContextFlag(o, 5);
    EXPECT_EQ(Api().GetContextFlag(o), 5ul);
    const DTVector3d at(1, 2, 3);
    Api().SetTranslation(o, &at);
    EXPECT_EQ(Local(o)[3][2], 3.0f);
}

unsigned gTimerCalls = 0;
long CountTimer(void*)
{
    ++gTimerCalls;
    return 0;
}

// A timer made by running logic belongs to that object and notifies its listener each period.
TEST_F(ApiGameObjTest, LogicTimersNotifyTheirListenerEachPeriod)
{
    const ApiExtraTimers_& timers = *reinterpret_cast<const ApiExtraTimers_*>(&gApiExtra[kApiExtraTimerSlot]);
    mWorld->mCode->SetFunction(1, CountTimer);
    gTimerCalls = 0;
    const unsigned long o = mWorld->Create();
    ASSERT_EQ(Api().PushCurrentObject(o), EFR_OK);
    const unsigned long timer = timers.TimerCreate();
    ASSERT_EQ(Api().PopCurrentObject(), EFR_OK);
    EXPECT_EQ(mWorld->mLogic->GetTimer(timer)->GetOwner(), mWorld->Get(o));
    EXPECT_EQ(timers.TimerGetFrequency(timer), -1.0f);
    timers.TimerSetFrequency(timer, 0.1f);
    timers.TimerRegisterNotify(o, timer, 1);
    for (int i = 0; i < 4; ++i)
    {
        mWorld->Frame(0.05f);
    }
    EXPECT_EQ(gTimerCalls, 2u);
    timers.TimerPause(timer, 1);
    mWorld->Frame(0.05f);
    EXPECT_NEAR(timers.TimerGetTime(timer), 0.0f, 1e-6f);
    timers.TimerDestroy(timer);
    EXPECT_EQ(timers.TimerGetTime(timer), 0.0f);
    EXPECT_EQ(timers.TimerGetFrequency(timer), 0.0f) << "a handle that names no timer";
    timers.TimerDestroy(timer);  // nothing
}

TEST_F(ApiGameObjTest, ListQueriesWalkInPiecesAndPushedObjectsAreSelf)
{
    const std::vector<unsigned long> objects = CreateInGroup(10, 0x4);
    uint32_t buffer[4];
    GameObjListQueryContext_t_ query = {0x4, 4, buffer, 0, nullptr};
    EXPECT_EQ(Api().GetEnabledObjects(&query), 0);
    EXPECT_EQ(query.muiCount, 4u);
    EXPECT_EQ(Api().GetEnabledObjects(&query), 0);
    EXPECT_EQ(query.muiCount, 4u);
    EXPECT_EQ(Api().GetEnabledObjects(&query), 1);
    EXPECT_EQ(query.muiCount, 2u);
    EXPECT_EQ(query.mpCursor, nullptr);
    GameObjListQueryContext_t_ empty = {0, 0, buffer, 0, nullptr};
    EXPECT_EQ(Api().GetEnabledObjects(&empty), EFR_OUT_OF_RANGE);
    EXPECT_EQ(Api().GetEnabledObjects(nullptr), EFR_NULL_POINTER);
    EXPECT_EQ(Api().GetPipelineObjects(3, &query), EFR_OUT_OF_RANGE);

    BroadcastMessageContext_t_ message = {1, 0x4, 9, 0, nullptr, 0};
    EXPECT_EQ(Api().BroadcastMessage(&message), EFR_OK);
    EXPECT_EQ(message.muiCount, 10u);
    EXPECT_EQ(Api().BroadcastMessage(nullptr), EFR_NULL_POINTER);

    EXPECT_EQ(Api().PushCurrentObject(objects[3]), EFR_OK);
    EXPECT_EQ(Api().GetUID(kHandleSelf), objects[3]);
    EXPECT_EQ(Api().PopCurrentObject(), EFR_OK);
    EXPECT_EQ(Api().GetUID(kHandleSelf), 0ul);
}
}  // namespace

namespace
{
std::map<unsigned long, int> gMessages;
std::vector<unsigned long> gToDisable;
long DisableTheOthers(unsigned long, unsigned long, void*)
{
    gMessages[Api().GetUID(kHandleSelf)]++;
    for (unsigned long id : gToDisable)
    {
        Api().EnableObject(id, 0);
    }
    gToDisable.clear();
    return 0;
}
}  // namespace

// A list query's cursor is a handle, checked at the next call: when its object was collected between the
// calls (its pool slot taken by a new object), the walk ends instead of following the new object's links
// (it once returned the same handle twice); every handle it gave names a live object.
TEST_F(ApiGameObjTest, AListQueryWhoseCursorObjectWasCollectedEndsWithLiveHandlesOnly)
{
    const std::vector<unsigned long> objects = CreateInGroup(10, 0x4);
    uint32_t buffer[4];
    GameObjListQueryContext_t_ query = {0x4, 4, buffer, 0, nullptr};
    ASSERT_EQ(Api().GetEnabledObjects(&query), 0);
    std::vector<unsigned long> seen(buffer, buffer + query.muiCount);
    const std::set<unsigned long> first(seen.begin(), seen.end());
    for (unsigned long id : objects)
    {
        if (first.count(id) == 0)
        {
            Api().KillObject(id);
        }
    }
    mWorld->Frame();
    for (int i = 0; i < 6; ++i)
    {
        Api().SetGroupBitMask(mWorld->Create(), 0x4);
    }
    long result = 0;
    for (int calls = 0; result == 0 && calls < 20; ++calls)
    {
        result = Api().GetEnabledObjects(&query);
        seen.insert(seen.end(), buffer, buffer + query.muiCount);
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(query.mpCursor, nullptr);
    EXPECT_EQ(std::set<unsigned long>(seen.begin(), seen.end()).size(), seen.size()) << "a handle twice";
    for (unsigned long id : seen)
    {
        EXPECT_NE(mWorld->Get(id), nullptr) << std::hex << id;
    }
}

// Broadcasts of scopes 0 and 1 reach each object of their lists once, whatever the messages do to the
// lists: the first message disables every other object (each moves to the front of the disabled list,
// which the walk once followed from the saved next object, so one object heard it twice and others not).
TEST_F(ApiGameObjTest, ABroadcastReachesEachObjectOnceWhenMessagesMoveObjects)
{
    for (uint32_t scope : {0u, 1u})
    {
        const std::vector<unsigned long> objects = CreateInGroup(6, 0x8);
        for (unsigned long id : objects)
        {
            mWorld->Get(id)->SetMessageFunction(DisableTheOthers);
        }
        gMessages.clear();
        gToDisable = objects;
        BroadcastMessageContext_t_ message = {scope, 0x8, 1, 0, nullptr, 0};
        EXPECT_EQ(Api().BroadcastMessage(&message), EFR_OK);
        int total = 0;
        for (const auto& heard : gMessages)
        {
            EXPECT_EQ(heard.second, 1) << scope << " " << std::hex << heard.first;
            total += heard.second;
        }
        // Scope 1 reaches the disabled ones too; scope 0 only the one that heard first.
        EXPECT_EQ(total, scope == 1 ? 6 : 1) << scope;
        EXPECT_EQ(message.muiCount, unsigned(total)) << scope;
        for (unsigned long id : objects)
        {
            Api().KillObject(id);
        }
        mWorld->Frame();
    }
}

// SetRotation takes angles from -pi to pi (with its small tolerance) on both sides, and nothing else.
TEST_F(ApiGameObjTest, SetRotationTakesTheSameRangeOnBothSides)
{
    const unsigned long o = mWorld->Create();
    const DTVector3d up(0, 1, 0);
    const struct
    {
        float angle;
        bool turns;
    } cases[] = {{3.1416f, true}, {-3.1416f, true}, {3.1415927f, true}, {-3.1415927f, true},
                 {3.2f, false},   {-3.2f, false},   {NAN, false},       {-INFINITY, false}};
    for (const auto& c : cases)
    {
        Api().SetRotation(o, &up, 0.0f);
        ASSERT_EQ(Local(o)[0][0], 1.0f);
        Api().SetRotation(o, &up, c.angle);
        if (c.turns)
        {
            EXPECT_NEAR(Local(o)[0][0], -1.0f, 1e-4f) << c.angle;
        }
        else
        {
            EXPECT_EQ(Local(o)[0][0], 1.0f) << c.angle << ": nothing";
        }
    }
}
