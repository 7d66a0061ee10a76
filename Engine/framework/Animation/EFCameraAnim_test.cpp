#include "Engine/framework/Animation/EFCameraAnim.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Engine/framework/Animation/AnimationResourcesTest_testutil.h"
#include "Engine/framework/Animation/MaterialAnimScene_testutil.h"
#include "Engine/framework/Graphics/EFGraphicsTest_testutil.h"
#include "Libraries/Base/Anim/DTTransfo.h"

namespace
{
const double kPi = 3.14159265358979323846;

// A camera animation over a resource built in place, with a camera of its own.
class CameraAnimTest : public testutil::SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        mHandle = Graphics().CreateCamera(&mEye);
    }
    void TearDown() override
    {
        mAnim.reset();
        mPlaced.reset();
        Graphics().DestroyCamera(mHandle);
        SceneTest::TearDown();
    }
    EFCameraAnim& Make(const lub::JointAnimationDesc& d)
    {
        lub::LoadUnitBuilder lu("CAM", 1);
        mPlaced.reset(new animtest::PlacedJointAnimation(
            lub::AddJointAnimation(lu, "cam", d, UIDTYPE_CAMERA_ANIMATION_RESOURCE).Bytes()));
        EXPECT_EQ(mPlaced->GetCheckResult(), nullptr);
        mAnim.reset(new EFCameraAnim());
        mAnim->mpResource = mPlaced->Get();
        EXPECT_EQ(mAnim->Initialize(nullptr), 1u);
        mAnim->Connect(&Camera());
        mAnim->Play(AnimFlags::kLoop);
        return *mAnim;
    }
    void Step(float dt)
    {
        std::vector<uint8_t> bytes(kAnimWorkMemorySize);
        DTAlignedWorkMemory<1> work(bytes.data(), bytes.size());
        mAnim->Update(dt, work);
    }
    EFCamera& Camera() { return *Graphics().GetCamera(mHandle); }
    DTMatrix& Local() { return mEye.GetLMatrix(); }

    DTTransfo mEye;
    unsigned long mHandle = 0;
    std::unique_ptr<animtest::PlacedJointAnimation> mPlaced;
    std::unique_ptr<EFCameraAnim> mAnim;
};

lub::JointAnimationDesc OneChannel(uint8_t channel, float value)
{
    lub::JointAnimationDesc d;
    d.mDuration = 1.0f;
    d.mJointCount = 1;  // the camera's tracks and constants name target 0
    d.mTracks = {lub::ScalarTrack(0, channel, {0.0f}, {value}, 1.0f)};
    d.mTracks[0].mType = 0x20;  // step: the key's value exactly
    return d;
}

TEST_F(CameraAnimTest, LensChannelsAgainstTheirRules)
{
    struct Case
    {
        uint8_t channel;
        float value;
        int dofType;        // expected, 0: not looked at
        int dofOn;          // 1 / 0 expected, -1 not looked at
        int plane;          // index whose distance is checked, -1 none
        double planeValue;
    };
    const Case cases[] = {
        {37, 1.0f, 2, -1, -1, 0}, {37, 2.0f, 4, -1, -1, 0}, {37, 0.0f, 1, -1, -1, 0}, {37, 3.0f, 1, -1, -1, 0},
        {37, 1.9f, 2, -1, -1, 0},  // truncated
        {37, 1e20f, 1, -1, -1, 0},  // no integer: the default
        {32, 0.7f, 0, 0, -1, 0},    {32, 1.2f, 0, 1, -1, 0},  {32, -1.0f, 0, 1, -1, 0},
        {33, -2.5f, 0, -1, 0, 2.5}, {34, 3.0f, 0, -1, 1, 3.0}, {35, -0.25f, 0, -1, 2, 0.25}, {36, -8.0f, 0, -1, 3, 8.0},
    };
    for (const Case& c : cases)
    {
        Camera().GetHGCamera().mbDofEnabled = c.dofOn == 0;  // the opposite of what is expected
        Make(OneChannel(c.channel, c.value));
        Step(0.1f);
        if (c.dofType != 0)
        {
            EXPECT_EQ(Camera().GetDofType() & 0xF, c.dofType) << int(c.channel) << " " << c.value;
        }
        if (c.dofOn >= 0)
        {
            EXPECT_EQ(Camera().GetHGCamera().mbDofEnabled, c.dofOn == 1) << c.value;
        }
        if (c.plane >= 0)
        {
            EXPECT_DOUBLE_EQ(Camera().GetHGCamera().mafDofPlanes[c.plane], c.planeValue) << int(c.channel);
        }
    }
}

TEST_F(CameraAnimTest, FocalLengthSetsTheFieldOfView)
{
    for (const double focal : {9.33452034, 18.66904068, 35.0, 70.0})
    {
        Make(OneChannel(20, float(focal)));
        Step(0.1f);
        EXPECT_NEAR(Camera().GetFOV(), 2.0 * std::atan(9.33452034 / focal), 2e-6) << focal;
    }
}

TEST_F(CameraAnimTest, RotationChannelsAndConstants)
{
    // A y track of 0 turns the camera by pi about y; x is negated; angles no channel sets are 0.
    lub::JointAnimationDesc d = OneChannel(7, 0.0f);
    Local().GetPos() = DTVector3d(1, 2, 3);
    Make(d);
    Step(0.1f);
    EXPECT_NEAR(Local().m[0][0], -1.0, 1e-6);
    EXPECT_NEAR(Local().m[2][2], -1.0, 1e-6);
    EXPECT_NEAR(Local().m[1][1], 1.0, 1e-6);
    EXPECT_EQ(Local().GetPos().x, 1.0f) << "the position row stays";
    EXPECT_TRUE(mEye.IsDirty());

    d = OneChannel(6, 0.5f);  // x := -0.5: rows 1, 2 of a rotation about x by -0.5
    Make(d);
    Step(0.1f);
    EXPECT_NEAR(Local().m[1][1], std::cos(-0.5), 1e-6);
    EXPECT_NEAR(Local().m[1][2], std::sin(-0.5), 1e-6);
    EXPECT_NEAR(Local().m[0][0], 1.0, 1e-6);

    // Only a constant translation: the same place each update, the rotation left as it was.
    lub::JointAnimationDesc moved;
    moved.mJointCount = 1;
    moved.mTranslations = {{{4.0f, 5.0f, 6.0f}, 0}};
    Local() = DTMatrix::mIdentity;
    Local().m[0][0] = 0.0f, Local().m[0][1] = 1.0f, Local().m[1][0] = -1.0f, Local().m[1][1] = 0.0f;
    Make(moved);
    for (int i = 0; i < 3; ++i)
    {
        Local().GetPos() = DTVector3d(0, 0, 0);
        Step(0.3f);
        EXPECT_NEAR(Local().GetPos().x, 4.0, 0.01);  // compressed constants
        EXPECT_NEAR(Local().GetPos().z, 6.0, 0.01);
        EXPECT_EQ(Local().m[0][1], 1.0f);
    }
    // A constant Euler rotation: (-x, pi + y, z).
    lub::JointAnimationDesc turned;
    turned.mJointCount = 1;
    turned.mEulers = {{{0.0f, 0.5f, 0.0f}, 0}};
    Make(turned);
    Step(0.1f);
    EXPECT_NEAR(Local().m[0][0], std::cos(kPi + 0.5), 2e-3);
}

TEST_F(CameraAnimTest, UnconnectedOrConnectedToSomethingElseDoesNothing)
{
    EFCameraAnim& a = Make(OneChannel(3, 7.0f));
    EFCameraAnim other;
    other.mpResource = a.mpResource;
    other.Initialize(nullptr);
    database::GameObjectInstance notACamera(0x2A000001);
    other.Connect(&notACamera);
    EXPECT_EQ(other.GetCamera(), nullptr);
    other.Play(AnimFlags::kLoop);
    std::vector<uint8_t> bytes(kAnimWorkMemorySize);
    DTAlignedWorkMemory<1> work(bytes.data(), bytes.size());
    other.Update(0.25f, work);
    EXPECT_EQ(other.GetTime(), 0.0f) << "its time does not advance";
    EXPECT_EQ(Local().GetPos().x, 0.0f);
    a.Connect(&notACamera);  // ignored: stays on its camera
    Step(0.25f);
    EXPECT_EQ(Local().GetPos().x, 7.0f);
    EXPECT_FLOAT_EQ(a.GetTime(), 0.25f);
}

// The director's camera animation, connected to the engine camera, moves it frame by frame: its transform
// and lens on the recorded state, and what the frame shows (the crate in the middle, then nothing).
class CameraAnimFrameTest : public animtest::MaterialAnimSceneTest
{
};

TEST_F(CameraAnimFrameTest, TheDirectorsCameraAnimationDrivesTheEngineCamera)
{
    EFAnimationMgr& director = Mgr("director0");
    EFCameraAnim* anim = static_cast<EFCameraAnim*>(director.GetLocalAnim(0));
    ASSERT_NE(anim, nullptr);
    ASSERT_EQ(anim->GetType(), ANIM_TYPE_CAMERA);
    anim->Connect(&Camera());
    EXPECT_EQ(director.Play(0, 0, 0.0f), 1u);
    EXPECT_EQ(director.GetCameraAnim(), anim);
    Frame(0.0f);  // the culling puts the director into the animation pipeline
    const uint32_t background = Shown(2, 2);
    double t = 0.0;
    for (int frame = 0; frame < 12; ++frame)
    {
        Frame(0.25f);
        t += 0.25;
        if (t > 2.0)
            t -= 2.0;  // the loop wraps past its end (an end met exactly is kept)
        const double x = 0.5 + 1.5 * t;
        const DTMatrix& w = mEye.GetWMatrix();
        EXPECT_NEAR(w.m[3][0], x, 1e-5) << t;
        EXPECT_NEAR(w.m[3][1], 0.5, 1e-6);
        EXPECT_NEAR(w.m[3][2], -2.0, 1e-6);
        EXPECT_NEAR(Camera().GetFOV(), 2.0 * std::atan(9.33452034 / animtest::kDollyFocal), 2e-6);
        EXPECT_TRUE(Camera().GetHGCamera().mbDofEnabled);
        EXPECT_EQ(Camera().GetDofType() & 0xF, 4);
        const uint32_t centre = Shown(320, 228);
        if (x < 0.95)
        {
            EXPECT_NE(centre, background) << "the crate fills the middle at t " << t;
        }
        if (x > 1.6 && x < 2.4)
        {
            EXPECT_EQ(centre, background) << "between the crate and the pane at t " << t;
        }
    }
    const float planes[4] = {1, 2, 3, 4};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(Camera().GetHGCamera().mafDofPlanes[i], planes[i]);
    director.Stop(0);
    EXPECT_EQ(director.GetCameraAnim(), nullptr);
    const float kept = mEye.GetWMatrix().m[3][0];
    Frame(0.25f);
    EXPECT_EQ(mEye.GetWMatrix().m[3][0], kept) << "stopping leaves the camera where it was";
}
}  // namespace
