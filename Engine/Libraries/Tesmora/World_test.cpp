// A world's fixed step order over its actor arrays, the arrays' bookkeeping by kind and motion type, the
// parameters, the collision filter and the interface parts of the actor kinds.
#include "Engine/Libraries/Tesmora/World.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Libraries/Tesmora/PhysicsLayerTestUtil.h"

namespace
{
using namespace tesmoratest;
using Strings = std::vector<std::string>;

// Gives each test a logging world and a factory for actors that share one joint. The tests compare
// the logged calls, in order, with the expected ones.
class WorldTest : public ::testing::Test
{
protected:
    // Takes the actors out while world and log still exist; this body runs before any member is
    // destroyed.
    ~WorldTest() override
    {
        for (Tesmora::Actor* actor : actors)
            actor->RemoveFromWorld();
    }
    // The fixture owns the actor and its primitive. The returned pointer stays good when the
    // vectors grow, because only the smart pointers move.
    template <class T>
    T* Make(const std::string& name, TesmoraMotionType_e type = TESMORA_MOTION_DYNAMIC)
    {
        primitives.push_back(boost::make_shared<TestPrimitive>(&joint, type));
        owned.emplace_back(new T(primitives.back(), log, name));
        actors.push_back(owned.back().get());
        return static_cast<T*>(owned.back().get());
    }

    // The declaration order matters: members are destroyed in reverse, so the actors go before
    // their primitives, the joint and the world, and the log that they write to goes last.
    CallLog log;
    LogWorld world{log};
    DTTransfo joint;
    std::vector<boost::shared_ptr<TestPrimitive>> primitives;
    std::vector<std::unique_ptr<Tesmora::Actor>> owned;
    std::vector<Tesmora::Actor*> actors;
};

TEST_F(WorldTest, StepsProxiesKeyframedBodiesPhantomsThenTheBackendThenWritesDynamicBodiesBack)
{
    // Added in a different order from the one expected below, so the result shows the order of the
    // stages and not that of registration.
    Make<LogRigidBody>("dyn")->AddToWorld(world);
    Make<LogPhantom>("ph")->AddToWorld(world);
    Make<LogRigidBody>("key", TESMORA_MOTION_KEYFRAMED)->AddToWorld(world);
    Make<LogRigidBody>("fixed", TESMORA_MOTION_FIXED)->AddToWorld(world);
    Make<LogCharacterProxy>("cp")->AddToWorld(world);
    // Drops what was logged while the actors entered the world.
    log.mCalls.clear();

    Tesmora::StepInfo step(1.0f / 60.0f);
    world.Step(step);
    // The four cp entries come from a single Integrate call. The fixed body is in no array and so
    // does not appear.
    EXPECT_EQ((Strings{"cp.DoUpdateSimulation", "cp.DoSetTransform", "cp.DoIntegrate", "cp.DoUpdateData",
                       "key.DoUpdateSimulation", "key.UpdateSimulation", "ph.DoUpdateSimulation",
                       "ph.DoSetTransform", "world.DoStep", "dyn.DoUpdateData", "world.StepDebug"}),
              log.mCalls);
    // Comparing bytes works because StepInfo is four floats without padding.
    EXPECT_EQ(0, std::memcmp(&step, &world.GetStepInfo(), sizeof(step)));

    // A zero step still runs every stage; the key-framed body is then placed, not driven.
    log.mCalls.clear();
    // Time and next time stay 0 and the delta becomes 0, while the inverse keeps its value of
    // about 60, as Update does not divide by zero.
    step.Update(0.0f);
    world.Step(step);
    EXPECT_EQ(0.0f, world.GetStepInfo().mfDeltaTime);
    // The only difference from the first list is key.DoSetTransform in place of
    // key.UpdateSimulation.
    EXPECT_EQ((Strings{"cp.DoUpdateSimulation", "cp.DoSetTransform", "cp.DoIntegrate", "cp.DoUpdateData",
                       "key.DoUpdateSimulation", "key.DoSetTransform", "ph.DoUpdateSimulation",
                       "ph.DoSetTransform", "world.DoStep", "dyn.DoUpdateData", "world.StepDebug"}),
              log.mCalls);
}

// Being in the world's array is not enough: a proxy that has not entered a world itself ignores
// Integrate.
TEST_F(WorldTest, AProxyOutOfItsWorldDoesNotIntegrate)
{
    LogCharacterProxy* proxy = Make<LogCharacterProxy>("cp");
    proxy->Integrate(Tesmora::StepInfo(0.1f), DTVector3d(0, -10, 0));
    EXPECT_TRUE(log.mCalls.empty());
    proxy->AddToWorld(world);
    proxy->RemoveFromWorld();
    log.mCalls.clear();
    // Puts the pointer into the array without the proxy's own AddToWorld, so Step does call
    // Integrate but nothing of the proxy is logged.
    world.AddCharacterProxy(*proxy);
    world.Step(Tesmora::StepInfo(0.1f));
    EXPECT_EQ((Strings{"world.DoStep", "world.StepDebug"}), log.mCalls);
    // Entered by hand, so taken out by hand; otherwise the world would keep the pointer.
    world.RemoveCharacterProxy(*proxy);
}

TEST_F(WorldTest, ArraysHoldEachActorOnceAndRemovalSwapsTheLastIn)
{
    LogPhantom* a = Make<LogPhantom>("a");
    LogPhantom* b = Make<LogPhantom>("b");
    LogPhantom* c = Make<LogPhantom>("c");
    a->AddToWorld(world);
    // A repeated add, which must not count: three phantoms are expected below, not four.
    world.AddPhantom(*a);
    b->AddToWorld(world);
    c->AddToWorld(world);
    EXPECT_EQ(3u, world.GetPhantoms().GetSize());
    a->RemoveFromWorld();
    ASSERT_EQ(2u, world.GetPhantoms().GetSize());
    // From [a, b, c], the last entry c has moved into slot 0 and b has kept its place.
    EXPECT_EQ(c, world.GetPhantoms()[0]);
    EXPECT_EQ(b, world.GetPhantoms()[1]);
    // Removing an actor that has already left changes nothing.
    world.RemovePhantom(*a);
    EXPECT_EQ(2u, world.GetPhantoms().GetSize());
    // The reserved room is still there after a removal.
    EXPECT_GE(world.GetPhantoms().GetCapacity(), 512u);
    EXPECT_GE(world.GetDynamicBodies().GetCapacity(), 512u);
}

TEST_F(WorldTest, MotionTypeChangesMoveBodiesBetweenArrays)
{
    LogRigidBody* body = Make<LogRigidBody>("b", TESMORA_MOTION_KEYFRAMED);
    LogRigidBody* fixed = Make<LogRigidBody>("f", TESMORA_MOTION_FIXED);
    body->AddToWorld(world);
    fixed->AddToWorld(world);
    EXPECT_EQ(1u, world.GetKeyframedBodies().GetSize());
    EXPECT_TRUE(world.GetDynamicBodies().IsEmpty());

    TesmoraRigidBodyCinfo_ props = {};
    body->GetProperties(props);
    EXPECT_EQ(6u, props.muiMotionType);
    EXPECT_EQ(2u, props.muiUnused2);
    EXPECT_EQ(4u, props.muiUnused4);
    props.muiMotionType = 1;
    props.mfMass = 3.0f;
    // The body is in the world, so the new type must move it at once: out of the key-framed array
    // and into the dynamic one.
    body->SetProperties(props);
    EXPECT_EQ(3.0f, body->GetMass());
    EXPECT_TRUE(world.GetKeyframedBodies().IsEmpty());
    ASSERT_EQ(1u, world.GetDynamicBodies().GetSize());
    // Now written back after the step, no longer driven before it.
    log.mCalls.clear();
    world.Step(Tesmora::StepInfo(0.1f));
    EXPECT_EQ((Strings{"world.DoStep", "b.DoUpdateData", "world.StepDebug"}), log.mCalls);

    // Fixed to dynamic enters the dynamic array; the same type changes only the mass.
    fixed->GetProperties(props);
    // The record has just been refilled from the fixed body, so this turns 7 into 1. The body was
    // in no array before and only gains an entry.
    props.muiMotionType = 1;
    fixed->SetProperties(props);
    EXPECT_EQ(2u, world.GetDynamicBodies().GetSize());
    props.mfMass = 5.0f;
    // Type 1 again with a new mass: the count of 2 shows that the body was not entered twice.
    fixed->SetProperties(props);
    EXPECT_EQ(5.0f, fixed->GetMass());
    EXPECT_EQ(2u, world.GetDynamicBodies().GetSize());

    // Out of its world, a body changes type without touching the world.
    fixed->RemoveFromWorld();
    props.muiMotionType = 6;
    fixed->SetProperties(props);
    EXPECT_EQ(TESMORA_MOTION_KEYFRAMED, fixed->GetMotionType());
    // The type is now 6, yet the array stays empty, because the body had left the world before the
    // change.
    EXPECT_TRUE(world.GetKeyframedBodies().IsEmpty());
}

TEST_F(WorldTest, ParametersRoundTripAndLeaveTheOtherBytes)
{
    TesmoraWorldCinfo_ in;
    // Different fill patterns for the two records: a padding byte copied through the world would
    // show up in out as 0x5A instead of 0xA5.
    std::memset(&in, 0x5A, sizeof(in));
    in.mGravity = DTVector3d(1.0f, -2.0f, 3.0f);
    in.mfSolverTau = 0.25f;
    in.muiSolverIterations = 7;
    world.SetParameters(in);
    TesmoraWorldCinfo_ out;
    std::memset(&out, 0xA5, sizeof(out));
    world.GetParameters(out);
    // Zero tolerance is fair here, as these values are exact in single precision.
    EXPECT_TRUE(out.mGravity.IsEqual(in.mGravity, 0.0f));
    EXPECT_EQ(0.25f, out.mfSolverTau);
    EXPECT_EQ(7u, out.muiSolverIterations);
    for (uint8_t byte : out.maUnread0)
        EXPECT_EQ(0xA5, byte);
    for (uint8_t byte : out.maUnread1)
        EXPECT_EQ(0xA5, byte);
}

TEST_F(WorldTest, TheCollisionFilterIsMadeOnceAndTakesTheLatestCallbacks)
{
    EXPECT_EQ(nullptr, world.GetCollisionFilter());
    TesmoraCollisionFilters_ filters = {};
    // A lambda without captures converts to the plain function pointer that the record holds.
    filters.mpfnActorActor = [](const TesmoraFilterQuery_*) { return int32_t(0); };
    world.SetCollisionFilter(filters);
    Tesmora::CollisionFilter* first = world.GetCollisionFilter();
    ASSERT_NE(nullptr, first);
    // Clearing the callback tests that the whole set is replaced: a merge would keep the old
    // function.
    filters.mpfnActorActor = nullptr;
    world.SetCollisionFilter(filters);
    EXPECT_EQ(first, world.GetCollisionFilter());
    EXPECT_EQ(1, world.miFiltersCreated);
    EXPECT_EQ(nullptr, world.GetCollisionFilter()->GetLogicFunc().mpfnActorActor);
}

TEST_F(WorldTest, ProxiesMovedByTheirObjectStartFromThereAndKeepTheirVelocities)
{
    LogCharacterProxy* proxy = Make<LogCharacterProxy>("cp");
    float slope = 0.0f;
    proxy->GetMaxSlope(slope);
    // A quarter of pi, so 45 degrees, is the slope limit without any setting.
    EXPECT_FLOAT_EQ(0.785398f, slope);
    // Set before the proxy enters a world, so the velocity is kept without one.
    proxy->SetBaseLinearVelocity(DTVector3d(1.0f, 2.0f, 3.0f));
    DTVector3d v;
    proxy->GetLinearVelocity(v);
    EXPECT_TRUE(v.IsEqual(DTVector3d(1.0f, 2.0f, 3.0f), 0.0f));
    proxy->AddToWorld(world);
    log.mCalls.clear();
    // Integration places the proxy at its joint first, then steps it, then writes it back.
    proxy->Integrate(Tesmora::StepInfo(0.1f), DTVector3d(0, -10, 0));
    EXPECT_EQ((Strings{"cp.DoUpdateSimulation", "cp.DoSetTransform", "cp.DoIntegrate", "cp.DoUpdateData"}),
              log.mCalls);
    // Leaving, the backend goes before the world's array.
    log.mCalls.clear();
    proxy->RemoveFromWorld();
    EXPECT_EQ((Strings{"cp.SpecificRemoveFromWorld"}), log.mCalls);
    EXPECT_TRUE(world.GetCharacterProxies().IsEmpty());
}

}  // namespace
