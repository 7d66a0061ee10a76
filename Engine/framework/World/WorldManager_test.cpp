// The world's frame steps the default physics system by the frame's scaled time times its physics speed
// factor and then tells every listener of notification 47, neither while physics is paused.
#include "Engine/framework/World/WorldManager.h"

#include <gtest/gtest.h>

#include "Engine/Libraries/Tesmora/PhysicsSystem.h"
#include "Engine/Libraries/Tesmora/Tesmora.h"
#include "Engine/framework/GameLogic/EFGameLogicMgr.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"

namespace
{

// Hear is a plain function with no access to the fixture, so the count lives at file level and
// SetUp must zero it for each test.
int gHeard = 0;
long Hear(const EFLogicCallbackData*, void*)
{
    ++gHeard;
    return 0;
}

class WorldPhysicsStep : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gHeard = 0;
        // Ending physics before starting it gives each test a default system whose time is 0,
        // which the absolute times expected below rely on.
        Tesmora::Terminate(lip::LipObjectFactory::GetInstance());
        Tesmora::Init(lip::LipObjectFactory::GetInstance());
        gpoGameLogicMgr = &logic;
        logic.GetNotificationMgr().RegisterNotify(EF_NOTIFY_AFTER_PHYSICS, 0x2A001001u, 0x2A001001u, &Hear,
                                                  nullptr);
    }
    void TearDown() override
    {
        // logic is a member and dies with the fixture, so the global pointer must not outlive it.
        gpoGameLogicMgr = nullptr;
        Tesmora::Terminate(lip::LipObjectFactory::GetInstance());
    }
    static float SystemTime() { return Tesmora::GetDefaultPhysicsSystem()->GetStepInfo().mfTime; }

    EFGameLogicMgr logic;
    world::WorldManager world;
    // The four values differ, so stepping on the wrong one shows in the system's time; the tests
    // expect the second, 0.25.
    EFDeltaTime times = {0.1f, 0.25f, 0.3f, 2.5f};
};

TEST_F(WorldPhysicsStep, StepsOnTheScaledTimeTimesTheFactorThenNotifies)
{
    world.Update(times);
    EXPECT_FLOAT_EQ(0.25f, SystemTime());
    EXPECT_EQ(1, gHeard);
    world.SetPhysicSpeedFactor(2.0f);
    world.Update(times);
    // The system's time accumulates: 0.25 from the first update plus 0.25 * 2 from the second.
    EXPECT_FLOAT_EQ(0.75f, SystemTime());
    EXPECT_EQ(2, gHeard);
}

TEST_F(WorldPhysicsStep, ThePhysicsPauseHoldsTheStepAndItsNotification)
{
    // The extra bit 0x1 shows that the reset below clears the physics bit alone.
    world.SetGlobalPauseFlag(world::WorldManager::kPausePhysics | 0x1);
    world.Update(times);
    EXPECT_EQ(0.0f, SystemTime());
    EXPECT_EQ(0, gHeard);
    world.ResetGlobalPauseFlag(world::WorldManager::kPausePhysics);
    EXPECT_EQ(0x1u, world.GetGlobalPauseFlag());
    world.Update(times);
    EXPECT_FLOAT_EQ(0.25f, SystemTime());
    EXPECT_EQ(1, gHeard);
    // Bit 0x1 is still set here, so the zero that follows comes from Terminate.
    world.Terminate();
    EXPECT_EQ(0u, world.GetGlobalPauseFlag());
}

}  // namespace
