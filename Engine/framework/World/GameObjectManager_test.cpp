// The world of game objects over load units the builder writes: ids, the four lists, the kill point, the
// final release, and a seeded soak of creation, parenting, messages, kills and load-unit unloads.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <unordered_set>

#include "Engine/framework/World/GameObjectWorld_testutil.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Memory/MMMemory.h"

namespace
{
using database::GameObjectInstance;
using gotest::Api;
using gotest::TestWorld;

// What state functions and callbacks of the tests do, set per test.
struct Script
{
    std::vector<unsigned long> mCalls;    // objects whose state function ran, in order
    unsigned long mKillSelfOnce = 0;      // this object kills itself in its state function
    unsigned long mKillOtherTarget = 0;   // the callback kills this object
};
Script gScript;

long StateFunction(void*)
{
    const unsigned long self = Api().GetUID(kHandleSelf);
    gScript.mCalls.push_back(self);
    if (self == gScript.mKillSelfOnce)
    {
        gScript.mKillSelfOnce = 0;
        Api().KillObject(kHandleSelf);
        // Killed in its own state function: found no more by id, though destroyed only at the kill point.
        EXPECT_EQ(Api().GetUID(self), 0ul);
    }
    return 0;
}

long Callback(void*)
{
    if (gScript.mKillOtherTarget != 0)
    {
        Api().KillObject(gScript.mKillOtherTarget);
        gScript.mKillOtherTarget = 0;
    }
    return 0;
}

class GameObjectManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gScript = Script();
        mWorld.reset(new TestWorld(3));
        mWorld->mCode->SetFunction(0, StateFunction);
        mWorld->mCode->SetFunction(1, Callback);
    }
    void TearDown() override { mWorld.reset(); }

    world::WorldManager& World() { return *mWorld->mWorld; }
    unsigned ListCount(database::GameObjectWorldList_e_ list)
    {
        unsigned n = 0;
        for (auto* link = World().GetListHead(list); link != nullptr; link = link->mpNext)
        {
            ++n;
        }
        return n;
    }
    unsigned long Thinking(const char* proxy = "crate")
    {
        const unsigned long id = mWorld->Create(proxy);
        Api().SetNextState(id, 0);
        return id;
    }

    std::unique_ptr<TestWorld> mWorld;
};

TEST_F(GameObjectManagerTest, PlacedAndRunTimeObjectsAreFoundByIdAndEnterTheirList)
{
    // Three placed crates (enabled by their stored state flags) and the ids' layout.
    for (uint32_t i = 0; i < 3; ++i)
    {
        GameObjectInstance* placed = mWorld->Get(mWorld->Placed(gotest::kBaseIndex, i));
        ASSERT_NE(placed, nullptr) << i;
        EXPECT_TRUE(World().IsValidGameObject(placed->GetUid()));
        EXPECT_EQ(placed->GetTransfo()->GetLMatrix()[3][0], float(i));
    }
    const unsigned long proxy = mWorld->Proxy("crate");
    const unsigned long a = mWorld->Create();
    const unsigned long b = mWorld->Create();
    EXPECT_EQ(a & 0xFFFFF000ul, 0x2A800000ul | (proxy & 0x7FF000ul)) << std::hex << a;
    EXPECT_NE(a, b);
    EXPECT_EQ(mWorld->Get(b)->muiUniqueStamp, mWorld->Get(a)->muiUniqueStamp + 1);
    EXPECT_STREQ(mWorld->Get(a)->GetName(), "dyngoi:crate");
    EXPECT_EQ(ListCount(database::WORLD_LIST_ENABLED), 5u);
    EXPECT_EQ(World().GetObjectCount(), 5u);
    // Zero, a foreign kind, and the self handle outside logic name nothing.
    EXPECT_EQ(mWorld->Get(0), nullptr);
    EXPECT_EQ(mWorld->Get(proxy), nullptr);
    EXPECT_EQ(mWorld->Get(kHandleSelf), nullptr);
}

TEST_F(GameObjectManagerTest, EnableDisableAndCutScenesMoveObjectsBetweenLists)
{
    GameObjectInstance* o = mWorld->Get(mWorld->Create());
    const struct
    {
        void (*act)(GameObjectInstance&);
        database::GameObjectWorldList_e_ list;
        bool enabled;
    } steps[] = {
        {[](GameObjectInstance& x) { x.Disable(); }, database::WORLD_LIST_DISABLED, false},
        {[](GameObjectInstance& x) { x.EnterCutScene(); }, database::WORLD_LIST_CUTSCENE, false},
        {[](GameObjectInstance& x) { x.Enable(); }, database::WORLD_LIST_CUTSCENE, true},  // stays in the cut-scene
        {[](GameObjectInstance& x) { x.Disable(); }, database::WORLD_LIST_CUTSCENE, false},
        {[](GameObjectInstance& x) { x.Enable(); }, database::WORLD_LIST_CUTSCENE, true},
        {[](GameObjectInstance& x) { x.ExitCutScene(); }, database::WORLD_LIST_ENABLED, true},
        {[](GameObjectInstance& x) { x.Disable(); }, database::WORLD_LIST_DISABLED, false},
        {[](GameObjectInstance& x) { x.ExitCutScene(); }, database::WORLD_LIST_DISABLED, false},  // not in one
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i)
    {
        steps[i].act(*o);
        EXPECT_EQ(World().GetListHead(steps[i].list)->mpOwner, o) << "step " << i;
        EXPECT_EQ(o->IsEnabled(), steps[i].enabled) << "step " << i;
    }
    EXPECT_EQ(ListCount(database::WORLD_LIST_DISABLED) + ListCount(database::WORLD_LIST_ENABLED) +
                  ListCount(database::WORLD_LIST_CUTSCENE),
              4u)
        << "each object is in one list";
    o->FinalRelease();
    EXPECT_FALSE(o->Enable()) << "a killed object is refused";
    EXPECT_EQ(World().GetListHead(database::WORLD_LIST_KILL)->mpOwner, o);
}

// Kills take effect at the frame's kill point: an object killed in its own state function, and one
// killed by another object's callback, are found no more at once, run no more, and are destroyed by the
// world's update.
TEST_F(GameObjectManagerTest, KillsTakeEffectAtTheKillPoint)
{
    const unsigned long self = Thinking();
    const unsigned long victim = Thinking();
    const unsigned long listener = Thinking();
    ASSERT_EQ(Api().RegisterNotify(listener, kHandleNone, EF_NOTIFY_LOGIC_END, 1), EFR_OK);
    gScript.mKillSelfOnce = self;
    gScript.mKillOtherTarget = victim;
    const unsigned long allocated = mWorld->mPool.GetNbOfAllocatedElements();
    const EFDeltaTime times = {0.02f, 0.02f, 0.02f, 1.0f};
    mWorld->mLogic->Update(times);
    EXPECT_EQ(std::count(gScript.mCalls.begin(), gScript.mCalls.end(), self), 1);
    EXPECT_EQ(mWorld->Get(self), nullptr);
    EXPECT_EQ(mWorld->Get(victim), nullptr);
    EXPECT_FALSE(World().IsValidGameObject(victim));
    EXPECT_EQ(ListCount(database::WORLD_LIST_KILL), 2u);
    EXPECT_EQ(mWorld->mPool.GetNbOfAllocatedElements(), allocated) << "not destroyed before the kill point";
    World().Update(times);
    EXPECT_EQ(ListCount(database::WORLD_LIST_KILL), 0u);
    EXPECT_EQ(mWorld->mPool.GetNbOfAllocatedElements(), allocated - 2);
    gScript.mCalls.clear();
    mWorld->Frame();
    EXPECT_EQ(std::count(gScript.mCalls.begin(), gScript.mCalls.end(), self), 0);
    EXPECT_EQ(std::count(gScript.mCalls.begin(), gScript.mCalls.end(), listener), 1);
}

// The final release runs in its order: notification 49, the kill request, the proxy's list, the killed
// flag, the logic destructor, the registrations, the tree.
TEST_F(GameObjectManagerTest, FinalReleaseRunsInItsOrder)
{
    GameObjectInstance* parent = mWorld->Get(mWorld->Create());
    GameObjectInstance* o = mWorld->Get(mWorld->Create());
    GameObjectInstance* child = mWorld->Get(mWorld->Create());
    parent->AddChild(o, 0, nullptr);
    o->AddChild(child, 0, nullptr);
    ASSERT_EQ(Api().RegisterNotify(o->GetUid(), kHandleNone, EF_NOTIFY_FINAL_RELEASE, 1), EFR_OK);
    ASSERT_EQ(Api().RegisterNotify(o->GetUid(), kHandleNone, EF_NOTIFY_LOGIC_BEGIN, 1), EFR_OK);
    EFNotificationMgr& registry = mWorld->mLogic->GetNotificationMgr();
    const unsigned long id = o->GetUid();
    o->FinalRelease();
    EXPECT_TRUE(o->IsKilled());
    EXPECT_EQ(mWorld->Get(id), nullptr);
    EXPECT_FALSE(registry.HasRegistration(EF_NOTIFY_LOGIC_BEGIN, id, id)) << "its registrations are gone";
    EXPECT_EQ(o->GetParent(), nullptr);
    EXPECT_EQ(o->GetFirstChild(), nullptr);
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(child->GetTransfo()->GetLMatrix()[3][0], 0.0f) << "the child was let go with an identity matrix";
    bool inProxyList = false;
    for (auto* link = o->GetProxy()->InstanceListHead(); link != nullptr; link = link->mpNext)
    {
        inProxyList = inProxyList || link->mpOwner == o;
    }
    EXPECT_FALSE(inProxyList);
    o->FinalRelease();  // a second release changes nothing
    EXPECT_EQ(ListCount(database::WORLD_LIST_KILL), 1u);
}

// A placed object stays in its load unit from its kill request to the kill point: the lookup then finds
// it no more (its killed flag), and after the kill point the others are still found.
TEST_F(GameObjectManagerTest, AKilledPlacedObjectIsNotFoundBeforeNorAfterTheKillPoint)
{
    const unsigned long killed = mWorld->Placed(gotest::kBaseIndex, 1);
    GameObjectInstance* o = mWorld->Get(killed);
    ASSERT_NE(o, nullptr);
    const uint32_t heldBefore = GameObjectInstance::GetKilledPlacedHeld();
    o->FinalRelease();
    EXPECT_EQ(GameObjectInstance::GetKilledPlacedHeld(), heldBefore + 1);
    EXPECT_EQ(mWorld->Get(killed), nullptr) << "killed, not yet destroyed";
    EXPECT_NE(TestWorld::Db()->QueryItemByUid(killed), nullptr) << "its load unit still holds it";
    World().CollectGarbage();
    EXPECT_EQ(GameObjectInstance::GetKilledPlacedHeld(), heldBefore);
    EXPECT_EQ(mWorld->Get(killed), nullptr) << "destroyed";
    for (uint32_t i : {0u, 2u})
    {
        EXPECT_NE(mWorld->Get(mWorld->Placed(gotest::kBaseIndex, i)), nullptr) << i;
    }
}

// Two ids with equal low nine bits share a bucket: both are found; erasing the first one stored keeps the
// second findable.
TEST_F(GameObjectManagerTest, IdsOfOneBucketStayFindable)
{
    // A run-time object whose index shares its low nine bits with a placed one (ids are reused only
    // after their object is destroyed: kill and collect until one lands there).
    const unsigned long first = mWorld->Placed(gotest::kBaseIndex, 1);
    unsigned long second = 0;
    for (int i = 0; i < 5000 && second == 0; ++i)
    {
        const unsigned long id = mWorld->Create("plain");
        ASSERT_NE(id, 0u);
        if ((id & 511) == (first & 511))
        {
            second = id;
        }
        else
        {
            Api().KillObject(id);
            mWorld->Frame();
        }
    }
    ASSERT_NE(second, 0u);
    // The placed object was stored first (its load unit's construction): erasing it moves the run-time
    // one into the bucket node.
    Api().KillObject(first);
    EXPECT_EQ(mWorld->Get(first), nullptr);
    ASSERT_NE(mWorld->Get(second), nullptr);
    EXPECT_EQ(mWorld->Get(second)->GetUid(), second);
    mWorld->Frame();
    EXPECT_NE(mWorld->Get(second), nullptr);
    EXPECT_EQ(mWorld->Get(first), nullptr) << "a killed placed object stays absent while its unit is loaded";
}

// Up to 10,000 live objects (placed in three load units and made at run time) through 1,000 seeded
// frames of creation, parenting, messages, kills and load-unit unloads and reloads: after every frame
// each live id names its object and no dead one names any; at the end heap, pool and ids are as before.
TEST(GameObjectSoakTest, LiveIdsResolveAndDeadOnesDoNotAndNothingLeaks)
{
    gScript = Script();
    const std::vector<gotest::ExtraUnit> extras = {{"EXTRA1", 2, 3000}, {"EXTRA2", 3, 3000}};
    TestWorld world(1500, extras, 4096);
    const uint32_t freeHeap = MMGetFreeHeapSize();
    std::mt19937 random(20240611u);
    std::unordered_set<unsigned long> live;
    std::unordered_set<unsigned long> dead;
    std::map<unsigned long, uint16_t> unitOf;  // the load unit whose unload takes the object
    auto addPlaced = [&](uint16_t lu, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
        {
            const unsigned long id = world.Placed(lu, i);
            live.insert(id);
            dead.erase(id);
            unitOf[id] = lu;
        }
    };
    addPlaced(gotest::kBaseIndex, 1500);
    std::vector<const gotest::ExtraUnit*> loaded;
    for (const gotest::ExtraUnit& extra : extras)
    {
        ASSERT_NE(world.Load(extra.mName.c_str(), 4u << 20), nullptr) << extra.mName;
        addPlaced(extra.mIndex, extra.mPlaced);
        loaded.push_back(&extra);
    }
    auto kill = [&](unsigned long id)
    {
        live.erase(id);
        dead.insert(id);
    };
    size_t peak = 0;
    std::vector<unsigned long> pick;
    for (int frame = 0; frame < 1000; ++frame)
    {
        pick.assign(live.begin(), live.end());
        std::sort(pick.begin(), pick.end());  // the walk order of a set is not the seed's
        auto any = [&]() { return pick[random() % pick.size()]; };
        for (int op = 0; op < 30 && !pick.empty(); ++op)
        {
            switch (random() % 6)
            {
            case 0:
            case 1:
            case 2:
                if (live.size() < 10000 && !world.mPool.IsDepleted())
                {
                    const char* proxy = loaded.size() == 2 && random() % 2 ? "xEXTRA2" : "crate";
                    const unsigned long id = world.Create(proxy);
                    if (id != 0)
                    {
                        live.insert(id);
                        dead.erase(id);
                        unitOf[id] = proxy[0] == 'x' ? 3 : gotest::kBaseIndex;
                    }
                }
                break;
            case 3:
                Api().AddChild(any(), GameObjectInstance::kJointSelf, any(), random() % 2);
                break;
            case 4:
                Api().SendMessageTo(any(), 1, 0, nullptr);
                break;
            default:
            {
                const unsigned long id = any();
                if (live.count(id) != 0)
                {
                    Api().KillObject(id);
                    kill(id);
                }
                break;
            }
            }
        }
        if (random() % 50 == 0)
        {
            // Unload the top extra unit, or load back the first one that is not loaded.
            if (loaded.size() == extras.size() || (!loaded.empty() && random() % 2 == 0))
            {
                const uint16_t lu = loaded.back()->mIndex;
                ASSERT_TRUE(world.UnloadTop());
                for (auto it = live.begin(); it != live.end();)
                {
                    const unsigned long id = *it++;
                    if (unitOf[id] == lu)
                    {
                        kill(id);
                    }
                }
                loaded.pop_back();
            }
            else
            {
                const gotest::ExtraUnit& extra = extras[loaded.size()];
                ASSERT_NE(world.Load(extra.mName.c_str(), 4u << 20), nullptr);
                addPlaced(extra.mIndex, extra.mPlaced);
                loaded.push_back(&extra);
            }
        }
        world.Frame();
        peak = std::max(peak, live.size());
        for (unsigned long id : live)
        {
            GameObjectInstance* o = world.Get(id);
            ASSERT_NE(o, nullptr) << "frame " << frame << " id " << std::hex << id;
            ASSERT_EQ(o->GetUid(), id);
        }
        for (unsigned long id : dead)
        {
            ASSERT_EQ(world.Get(id), nullptr) << "frame " << frame << " id " << std::hex << id;
        }
        ASSERT_EQ(world.mWorld->GetObjectCount(), live.size()) << "frame " << frame;
    }
    EXPECT_GE(peak, 9500u);
    // Back to the first state: every run-time object and every extra unit gone.
    while (!loaded.empty())
    {
        ASSERT_TRUE(world.UnloadTop());
        loaded.pop_back();
    }
    for (unsigned long id : std::vector<unsigned long>(live.begin(), live.end()))
    {
        if ((id & kHandleRuntimeFlag) != 0)
        {
            Api().KillObject(id);
        }
    }
    world.Frame();
    const size_t placedLeft = std::count_if(live.begin(), live.end(), [](unsigned long id)
                                            { return (id & kHandleRuntimeFlag) == 0 && lip::UidLoadUnitIndex(id) == gotest::kBaseIndex; });
    EXPECT_EQ(world.mPool.GetNbOfAllocatedElements(), 0u);
    EXPECT_EQ(GameObjectInstance::GetRuntimeIdsHeld(), 0u);
    EXPECT_EQ(world.mWorld->GetObjectCount(), placedLeft);
    EXPECT_EQ(MMGetFreeHeapSize(), freeHeap);
}
}  // namespace
