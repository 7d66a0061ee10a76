// Actors' four-state life cycle with refused changes ignored, their tests and casts by kind, and the
// backend factory's dispatch by kind.
#include "Engine/Libraries/Tesmora/Actor.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "Engine/Libraries/Tesmora/ActorUtils.h"
#include "Engine/Libraries/Tesmora/MotionTypeUtils.h"
#include "Engine/Libraries/Tesmora/PhysicsLayerTestUtil.h"

namespace
{
using Tesmora::StateTracker;
using namespace tesmoratest;

// Brings a tracker to a state along allowed transitions (0 -> 1 -> 2 -> 3).
void Reach(StateTracker& t, StateTracker::State s)
{
    // State 0 returns before the first step. For state 2 the loop sets 1, then 2, and returns at
    // the third check. State 3 is set by the last step, after which the loop simply ends.
    const StateTracker::State path[] = {StateTracker::STATE_CREATED, StateTracker::STATE_IN_WORLD,
                                        StateTracker::STATE_REMOVED};
    for (StateTracker::State step : path)
    {
        if (t.GetState() == s)
            return;
        t.SetState(step);
    }
}

// Tries the 16 pairs of start and requested state: 4 ask for the state already held, 7 are allowed
// moves and the other 5 must change nothing.
TEST(StateTracker, MovesOnlyAlongTheLifeCycleAndIgnoresEveryOtherRequest)
{
    const std::set<std::pair<int, int>> allowed = {{0, 1}, {1, 0}, {1, 2}, {1, 3}, {2, 3}, {3, 0}, {3, 2}};
    for (int from = 0; from < 4; ++from)
    {
        for (int to = 0; to < 4; ++to)
        {
            // A fresh tracker for every pair, because a successful request would change the
            // starting state of the next one.
            StateTracker t;
            Reach(t, static_cast<StateTracker::State>(from));
            ASSERT_EQ(from, int(t.GetState()));
            t.SetState(static_cast<StateTracker::State>(to));
            // Only a pair in the set changes the state: 2 -> 3 expects 3, while 2 -> 1 is missing
            // from the set and expects 2 again.
            const int expected = from == to || allowed.count({from, to}) ? to : from;
            EXPECT_EQ(expected, int(t.GetState())) << from << " -> " << to;
        }
    }
    // The active switch: true brings 1 and 3 into the world, false takes 1 and 2 out; 0 stays.
    const int onTrue[] = {0, 2, 2, 2};
    // Indexed by the starting state, like onTrue. State 3 is already out of the world, so false
    // leaves it at 3.
    const int onFalse[] = {0, 3, 3, 3};
    for (int from = 0; from < 4; ++from)
    {
        // Two trackers brought to the same state, so that the result of true cannot influence that
        // of false.
        StateTracker a, b;
        Reach(a, static_cast<StateTracker::State>(from));
        Reach(b, static_cast<StateTracker::State>(from));
        a.SetState(true);
        b.SetState(false);
        EXPECT_EQ(onTrue[from], int(a.GetState())) << from;
        EXPECT_EQ(onFalse[from], int(b.GetState())) << from;
    }
}

class ActorLifeCycle : public ::testing::Test
{
protected:
    // Declared before the world, which is built from it: members are constructed in this order and
    // destroyed in reverse, so the log also outlives the world.
    CallLog log;
    LogWorld world{log};
    DTTransfo joint;
    boost::shared_ptr<TestPrimitive> primitive =
        boost::make_shared<TestPrimitive>(&joint, TESMORA_MOTION_DYNAMIC);
};

// Takes one body through states 1, 2 and 3, then removes it a second time to show that a repeated
// removal is harmless.
TEST_F(ActorLifeCycle, EntersLeavesAndForgetsItsWorld)
{
    LogRigidBody body(primitive, log, "b");
    EXPECT_EQ(StateTracker::STATE_CREATED, body.GetState());
    EXPECT_EQ(&body, primitive->mpLink);
    body.AddToWorld(world);
    EXPECT_EQ(StateTracker::STATE_IN_WORLD, body.GetState());
    EXPECT_EQ(&world, body.GetWorld());
    body.RemoveFromWorld();
    EXPECT_EQ(StateTracker::STATE_REMOVED, body.GetState());
    EXPECT_EQ(nullptr, body.GetWorld());
    // In state 3 the backend hook must not run again. The log compared below therefore holds a
    // single removal entry, although RemoveFromWorld was called twice.
    body.RemoveFromWorld();
    EXPECT_EQ(StateTracker::STATE_REMOVED, body.GetState());
    // The world's array is entered before the backend, and left before it too.
    EXPECT_EQ((std::vector<std::string>{"b.SpecificAddToWorld", "b.SpecificRemoveFromWorld"}), log.mCalls);
}

TEST_F(ActorLifeCycle, SuspendedActorsRememberTheirWorldAndAreNeverReportedSuspended)
{
    LogRigidBody body(primitive, log, "b");
    body.AddToWorld(world);
    // The hook and the tracker are separate: DoSetEnabled takes the body out of the world's array,
    // and the next line moves the state. GetWorld must still give the world, since
    // DoSetEnabled(true) re-enters the remembered one.
    body.DoSetEnabled(false);
    body.GetStateTracker().SetState(false);
    EXPECT_EQ(StateTracker::STATE_REMOVED, body.GetState());
    EXPECT_EQ(&world, body.GetWorld());
    EXPECT_TRUE(world.GetDynamicBodies().IsEmpty());
    EXPECT_FALSE(Tesmora::IsSuspended(body));
    body.DoSetEnabled(true);
    body.GetStateTracker().SetState(true);
    EXPECT_EQ(StateTracker::STATE_IN_WORLD, body.GetState());
    EXPECT_EQ(1u, world.GetDynamicBodies().GetSize());
    // The body is in state 2 again, so this really leaves the world. It has to happen before the
    // body is destroyed at the end of the test.
    body.RemoveFromWorld();
}

TEST_F(ActorLifeCycle, AnActorGoneFromItsVolumesLeavesNoLinkBehind)
{
    {
        // The inner scope destroys the body, so that the primitive's link can be read after its
        // actor has gone.
        LogRigidBody body(primitive, log, "b");
        EXPECT_EQ(&body, primitive->mpLink);
    }
    EXPECT_EQ(nullptr, primitive->mpLink);
    // A newer actor on the same volumes keeps its link when an older one goes.
    auto older = std::make_unique<LogRigidBody>(primitive, log, "old");
    // Building the second actor moves the primitive's link to it while the first still lives. The
    // first one's destruction may clear the link only if it still points to itself; clearing it
    // blindly would cut off the newer actor.
    LogRigidBody newer(primitive, log, "new");
    older.reset();
    EXPECT_EQ(&newer, primitive->mpLink);
}

// Sets one actor of every kind against the tests and casts, then checks how the motion types are
// grouped.
TEST_F(ActorLifeCycle, KindsMotionTypesAndCasts)
{
    LogRigidBody body(primitive, log, "b");
    LogPhantom phantom(primitive, log, "p");
    LogCharacterProxy proxy(primitive, log, "c");
    auto fixedPrimitive = boost::make_shared<TestPrimitive>(&joint, TESMORA_MOTION_FIXED);
    LogRigidBody fixed(fixedPrimitive, log, "f");
    alignas(16) uint8_t environmentBytes[sizeof(Tesmora::CollisionEnvironment)] = {};
    LogStaticCollision level(*reinterpret_cast<Tesmora::CollisionEnvironment*>(environmentBytes), log);

    EXPECT_TRUE(Tesmora::IsRigidBody(body) && Tesmora::IsPhantom(phantom) &&
                Tesmora::IsCharacterProxy(proxy));
    EXPECT_TRUE(Tesmora::IsStaticCollision(level) && !Tesmora::IsCollisionPrimitiveActor(level));
    EXPECT_TRUE(Tesmora::IsCollisionPrimitiveActor(proxy));
    EXPECT_TRUE(Tesmora::IsMotionFixed(level) && Tesmora::IsMotionFixed(fixed));
    // The phantom is not fixed because it is no rigid body; its primitive's motion type is not
    // asked.
    EXPECT_FALSE(Tesmora::IsMotionFixed(body) || Tesmora::IsMotionFixed(phantom));
    EXPECT_EQ(&body, Tesmora::CastToRigidBody(&body));
    EXPECT_EQ(nullptr, Tesmora::CastToRigidBody(&phantom));
    EXPECT_EQ(nullptr, Tesmora::CastToRigidBody(nullptr));
    EXPECT_EQ(&level, Tesmora::CastToStaticCollision(&level));
    EXPECT_EQ(nullptr, Tesmora::CastToCollisionPrimitiveActor(&level));
    // Only a rigid body in its world is an active one.
    EXPECT_FALSE(Tesmora::IsActiveRB(body));
    // Entering the world is what turns the answer: the same body was refused above in state 1 and
    // is accepted in state 2.
    body.AddToWorld(world);
    EXPECT_TRUE(Tesmora::IsActiveRB(body));
    EXPECT_FALSE(Tesmora::IsActiveRB(phantom));
    body.RemoveFromWorld();

    // Runs from 0 to 9 to cover the edges of both groups: 1 to 5 and 8 are dynamic, 6 is
    // key-framed, and 0, 7 and 9 must be neither.
    for (uint32_t t = 0; t <= 9; ++t)
    {
        const auto type = static_cast<TesmoraMotionType_e>(t);
        EXPECT_EQ((t >= 1 && t <= 5) || t == 8, Tesmora::IsDynamic(type)) << t;
        EXPECT_EQ(t == 6, Tesmora::IsKeyframed(type)) << t;
    }
}

TEST_F(ActorLifeCycle, TheFactoryDispatchMakesOnlyBodiesAndPhantoms)
{
    LogActorFactory factory(log);
    // The factory hands ownership to the caller, so the results go straight into unique_ptr.
    // Actor's virtual destructor lets them be deleted through the base.
    std::unique_ptr<Tesmora::Actor> body(factory.Create(Tesmora::ACTORTYPE_RIGID_BODY, primitive));
    std::unique_ptr<Tesmora::Actor> phantom(factory.Create(Tesmora::ACTORTYPE_PHANTOM, primitive));
    ASSERT_TRUE(body && phantom);
    EXPECT_TRUE(Tesmora::IsRigidBody(*body));
    EXPECT_TRUE(Tesmora::IsPhantom(*phantom));
    // Kinds that Create does not build, together with the out-of-range -1 and 5, must give null
    // and not some default actor.
    for (int type : {0, 3, 4, -1, 5})
        EXPECT_EQ(nullptr, factory.Create(static_cast<Tesmora::ActorType>(type), primitive)) << type;
}

}  // namespace
