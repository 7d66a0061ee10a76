// The world manager's frame: the animation pipeline's times and hierarchy updates, the re-orthonormalised
// transform of every 128th pass, the global pause bits on objects, the physics step's pause, kills during
// the frame, the pass while paused, and lookups of positioned objects by id.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/framework/World/WorldFrame_testutil.h"

namespace
{
using database::GameObjectInstance;
using wftest::FakeAnimation;
using wftest::FakeAnimationSeam;
using wftest::TestCamera;

class WorldFrameTest : public ::testing::Test, public wftest::FrameWorld
{
protected:
    // A frame of the world as the loop runs it: culling, drawing's end, then the next update.
    void Frame(const EFDeltaTime& times)
    {
        World().PreRender(times);
        World().PostRender();
        World().Update(times);
    }
};

// Count of a notification's deliveries to one listener.
unsigned gHeard[64];
long Hear(const EFLogicCallbackData* data, void*)
{
    ++gHeard[data->muiUserValue];
    return 0;
}
void Listen(EFNotifyType_e_ type, unsigned long owner)
{
    EFLogicCallbackData* data = new EFLogicCallbackData();
    data->muiUserValue = type;
    EFNotificationMgr::GetEngineRegistry()->RegisterNotify(type, owner, owner, Hear, data);
    gHeard[type] = 0;
}

TEST_F(WorldFrameTest, AnimationTakesItsTimesAndUpdatesTheHierarchy)
{
    Make(3, true);
    FakeAnimation scaled, plain, held;
    GameObjectInstance& a = *mObjects[0];
    GameObjectInstance& b = *mObjects[1];
    GameObjectInstance& c = *mObjects[2];
    a.mpAnimationMgr = FakeAnimationSeam::As(scaled);
    b.mpAnimationMgr = FakeAnimationSeam::As(plain);
    c.mpAnimationMgr = FakeAnimationSeam::As(held);
    a.muiGameObjFlags |= GameObjectInstance::kFlagScaledTime;
    mModels[0].muiFlags |= world::ModelInstanceSeam::kFlagAnimRootDriven;
    scaled.mbHasRootNode = true;
    scaled.muiRootNodeFlags = 0x21;
    held.muiClipWord = 0x2000;
    World().SetAnimSpeedFactor(0.5f);
    const EFDeltaTime times = {0.02f, 0.06f, 0.03f, 3.0f};
    Frame(times);
    ASSERT_EQ(scaled.mUpdates.size(), 1u);
    EXPECT_FLOAT_EQ(scaled.mUpdates[0], 0.06f * 0.5f) << "scaled time times the animation speed factor";
    ASSERT_EQ(plain.mUpdates.size(), 1u);
    EXPECT_FLOAT_EQ(plain.mUpdates[0], 0.02f) << "the smoothed time, whatever the speed factors";
    EXPECT_EQ(mModels[0].muiLastRootFlag, 0x20u) << "the root node's flag 0x20";
    EXPECT_EQ(mModels[1].muiLastRootFlag, 0u);
    EXPECT_EQ(mModels[2].muiHierarchyUpdates, 0u) << "clip word 0x2000 holds the hierarchy back";
    ASSERT_EQ(mSeams.mAnimation.mGlobalUpdates.size(), 1u);
    EXPECT_FLOAT_EQ(mSeams.mAnimation.mGlobalUpdates[0], 0.03f);
    EXPECT_EQ(World().GetPipelineHead(PIPELINE_ANIMATION), nullptr) << "the update empties the pipelines";
    // Not needing an update: out of the pipeline, not animated.
    plain.muiStatus = 0;
    Frame(times);
    EXPECT_EQ(plain.mUpdates.size(), 1u);
    for (GameObjectInstance* o : mObjects)
        o->mpAnimationMgr = nullptr;
}

// The 128th, 256th ... pass re-orthonormalises the local matrix (axis 2 kept in direction, axis 0 made
// orthogonal to it, the position untouched); the passes between leave it as it is.
TEST_F(WorldFrameTest, EveryHundredAndTwentyEighthPassReorthonormalises)
{
    Make(1, true);
    GameObjectInstance& o = *mObjects[0];
    FakeAnimation animation;
    o.mpAnimationMgr = FakeAnimationSeam::As(animation);
    const float skew[16] = {2, 0.1f, 0, 0, 0.2f, 3, 0.1f, 0, 0, 0.3f, 0.5f, 0, 7, 8, 9, 1};
    std::memcpy(&o.mpTransfo->GetLMatrix().m[0][0], skew, sizeof(skew));
    o.mpTransfo->SetDirty();
    const EFDeltaTime times = {0.02f, 0.02f, 0.02f, 1.0f};
    for (int pass = 1; pass <= 256; ++pass)
    {
        Frame(times);
        const DTMatrix& m = o.mpTransfo->GetLMatrix();
        if (pass < 128)
        {
            ASSERT_EQ(std::memcmp(&m.m[0][0], skew, sizeof(skew)), 0) << "pass " << pass;
            continue;
        }
        if (pass == 128)
        {
            EXPECT_EQ(o.muiAnimPassCounter, 0u);
            // Against Gram-Schmidt in double: z = unit(r2), y = unit(z x unit(r0)), x = y x z.
            double z[3] = {0, 0.3, 0.5}, x[3] = {2, 0.1, 0};
            auto unit = [](double* v)
            {
                const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                for (int k = 0; k < 3; ++k)
                    v[k] /= l;
            };
            unit(z);
            unit(x);
            double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
            unit(y);
            const double xx[3] = {y[1] * z[2] - y[2] * z[1], y[2] * z[0] - y[0] * z[2],
                                  y[0] * z[1] - y[1] * z[0]};
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_NEAR(m.m[0][k], xx[k], 1e-6);
                EXPECT_NEAR(m.m[1][k], y[k], 1e-6);
                EXPECT_NEAR(m.m[2][k], z[k], 1e-6);
            }
            EXPECT_EQ(m.m[3][0], 7.0f);
            EXPECT_EQ(m.m[3][2], 9.0f);
            EXPECT_TRUE(o.mpTransfo->IsDirty());
            std::memcpy(&o.mpTransfo->GetLMatrix().m[0][0], skew, sizeof(skew));
            o.mpTransfo->SetDirty();
        }
        else if (pass < 256)
        {
            ASSERT_EQ(std::memcmp(&m.m[0][0], skew, sizeof(skew)), 0) << "pass " << pass;
        }
        else
        {
            EXPECT_NE(std::memcmp(&m.m[0][0], skew, sizeof(skew)), 0) << "again at the 256th";
        }
    }
    o.mpAnimationMgr = nullptr;
}

// Pause bit 0x1 adds 0x7C to the objects with flag 0x1 once, and its reset takes 0x7C away from them,
// bits they had set themselves included; the other bits only gate their readers.
TEST_F(WorldFrameTest, GlobalPauseFlagsReachFlaggedObjects)
{
    Make(3, false);
    GameObjectInstance& follower = *mObjects[0];
    GameObjectInstance& own = *mObjects[1];
    GameObjectInstance& other = *mObjects[2];
    follower.SetGameObjFlags(GameObjectInstance::kFlagGlobalPause);
    own.SetGameObjFlags(GameObjectInstance::kFlagGlobalPause | GameObjectInstance::kFlagLogicPaused);
    other.Disable();
    other.SetGameObjFlags(GameObjectInstance::kFlagGlobalPause | 0x100);
    World().SetGlobalPauseFlag(0x1 | 0x20);
    // Physics pause bit 0x8 is kept only by objects with a physics object.
    const uint32_t paused = 0x7C & ~GameObjectInstance::kFlagPhysicsPaused;
    EXPECT_EQ(follower.GetGameObjFlags(), 0x1 | paused);
    EXPECT_EQ(other.GetGameObjFlags(), 0x101 | paused) << "the disabled list too";
    follower.SetGameObjFlags(0x1);  // logic changes it while paused
    World().SetGlobalPauseFlag(0x1);
    EXPECT_EQ(follower.GetGameObjFlags(), 0x1u) << "set twice: added once";
    EXPECT_EQ(World().GetGlobalPauseFlag(), 0x21u);
    EXPECT_TRUE(World().IsGlobalPauseFlagSet(0x20));
    World().ResetGlobalPauseFlag(0x1);
    EXPECT_EQ(own.GetGameObjFlags(), 0x1u) << "its own pause bit went too";
    EXPECT_EQ(other.GetGameObjFlags(), 0x101u);
    EXPECT_EQ(World().GetGlobalPauseFlag(), 0x20u);
    World().ResetGlobalPauseFlag(0x1);
    EXPECT_EQ(World().GetGlobalPauseFlag(), 0x20u);
}

// With pause bit 0x4 there is no physics step and no notification 47; kills still take effect. An object
// killed before the update still animates in it and is destroyed at its end.
TEST_F(WorldFrameTest, PhysicsPauseAndKillsDuringTheFrame)
{
    Make(2, true);
    Listen(EF_NOTIFY_AFTER_PHYSICS, mObjects[1]->GetUid());
    Listen(EF_NOTIFY_WORLD_AFTER_CUTSCENE, mObjects[1]->GetUid());
    const EFDeltaTime times = {0.02f, 0.02f, 0.02f, 1.0f};
    FakeAnimation animation;
    mObjects[0]->mpAnimationMgr = FakeAnimationSeam::As(animation);
    World().PreRender(times);
    World().PostRender();
    const unsigned long allocated = mWorld->mPool.GetNbOfAllocatedElements();
    mObjects[0]->FinalRelease();
    World().SetGlobalPauseFlag(world::WorldManager::kPausePhysics);
    World().Update(times);
    EXPECT_EQ(animation.mUpdates.size(), 1u) << "killed during the frame, still animated in it";
    EXPECT_EQ(mWorld->mPool.GetNbOfAllocatedElements(), allocated - 1) << "and destroyed at its end";
    mObjects.erase(mObjects.begin());
    EXPECT_EQ(gHeard[EF_NOTIFY_AFTER_PHYSICS], 0u);
    EXPECT_EQ(gHeard[EF_NOTIFY_WORLD_AFTER_CUTSCENE], 1u);
    World().ResetGlobalPauseFlag(world::WorldManager::kPausePhysics);
    World().Update(times);
    EXPECT_EQ(gHeard[EF_NOTIFY_AFTER_PHYSICS], 1u);
}

// While paused the loop runs PostRender, PreRender and drawing only: a pass whose entries no clean-up
// released is not drawn twice by the next pass.
TEST_F(WorldFrameTest, APassWithoutCleanUpIsNotDrawnTwice)
{
    Make(2, true);
    mModels[0].mSphere = {{0, 0, 10}, 1};
    mModels[1].mSphere = {{0, 0, 20}, 1};
    TestCamera& camera = AddCamera();
    World().PreRender(kTimes);  // paused frame: no PostRender after it
    World().Update(kTimes);
    World().PreRender(kTimes);
    World().RenderOpaqueGameObjects(&camera, ~0ull);
    EXPECT_EQ(mSeams.mModels.mDraws.size(), 2u);
    World().PostRender();
    EXPECT_EQ(memory::gpWorkMemory->GetUsed(), 0);
}

// Stack words that read as a mirror (every float -1), where a later call's locals will lie: a matrix left
// unwritten there would reverse the draw order.
__attribute__((noinline)) void FillStackWithMirrors()
{
    volatile float words[4096];
    for (volatile float& w : words)
    {
        w = -1.0f;
    }
}

// A camera whose matrix became singular after culling (logic scaled it to zero) still draws its batch, in
// the order of a camera at the origin: the sort never reads an unwritten matrix.
TEST_F(WorldFrameTest, ASingularCameraMatrixSortsAsTheIdentity)
{
    Make(3, true);
    mModels[0].mSphere = {{1, 0, 20}, 1};
    mModels[1].mSphere = {{0, 1, 10}, 1};
    mModels[2].mSphere = {{-1, 0, 30}, 1};
    TestCamera& camera = AddCamera();
    std::vector<const wftest::FakeModel*> orders[2];
    for (int singular = 0; singular < 2; ++singular)
    {
        camera.Place(DTMatrix::Identity());
        World().PreRender(kTimes);
        DTMatrix zero = DTMatrix::Identity();
        for (int r = 0; r < 4; ++r)
        {
            for (int c = 0; c < 4; ++c)
            {
                zero.m[r][c] = 0.0f;
            }
        }
        if (singular == 1)
        {
            camera.Place(zero);
        }
        mSeams.mModels.mDraws.clear();
        FillStackWithMirrors();
        World().RenderOpaqueGameObjects(&camera, ~0ull);
        for (const wftest::DrawRecord& d : mSeams.mModels.mDraws)
        {
            orders[singular].push_back(d.mpModel);
        }
        World().PostRender();
    }
    ASSERT_EQ(orders[0].size(), 3u);
    EXPECT_EQ(orders[0].front(), &mModels[1]) << "the nearest first";
    EXPECT_EQ(orders[1], orders[0]);
}

TEST_F(WorldFrameTest, PositionedObjectsByTheirIdType)
{
    Make(1, false);
    const unsigned long id = mObjects[0]->GetUid();
    const unsigned long ids[] = {id,           0x2AFFFFFFul, 0x2A000000ul, 0,
                                 0x12FFF001ul, 0x69000001ul, 0x1D000001ul, 0x13000001ul};
    for (unsigned long v : ids)
    {
        const database::SpatialInstance* expected = (v >> 24) == 0x2A ? World().GetGameObject(v) : nullptr;
        EXPECT_EQ(World().GetObjectPosData(v), expected) << std::hex << v;
    }
    EXPECT_EQ(World().GetObjectPosData(id), mObjects[0]);
    // Logic's clipping reference object is the world's.
    EXPECT_EQ(gotest::Api().SetClippingReferenceObject(id), EFR_OK);
    EXPECT_EQ(World().GetClippingReferenceObject(), id);
    EXPECT_EQ(gotest::Api().GetClippingReferenceObject(), id);
    World().SetClippingReferenceObject(0);
}
}  // namespace
