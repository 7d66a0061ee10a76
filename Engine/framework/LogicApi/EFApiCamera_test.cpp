// gApiCamera and the scene entries of gApiGraphics, called through their tables as logic calls them.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Libraries/H/Kernel/LogicModuleTestUtil.h"
#include "Engine/framework/Graphics/EFCamera.h"
#include "Engine/framework/LogicApi/EFApiReport.h"
#include "Engine/framework/Graphics/EFGraphicsTest_testutil.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/ModelInstance/ModelScene_testutil.h"
#include "Libraries/Base/Anim/DTTransfo.h"

namespace
{
// Views the raw slot array as the typed table, so the struct's members must line up with the slots
// one for one. It returns a reference to the array itself and not a copy, so an entry filled later
// is seen too.
const ApiCamera_& Cam()
{
    return *reinterpret_cast<const ApiCamera_*>(gApiCamera);
}
const ApiGraphics_& Gfx()
{
    return *reinterpret_cast<const ApiGraphics_*>(gApiGraphics);
}

using modeltest::ModelSceneTest;

TEST_F(ModelSceneTest, CameraEntriesOfAnAbsentCameraAnswerTheirDefaults)
{
    // An id no camera has here. The defaults differ by entry: -1 for the clip planes, the field of
    // view and the priority, 1 for the aspect factor, 0 for fog, depth of field and the sphere
    // test.
    const unsigned long none = 0x69FFF777;
    EXPECT_EQ(Cam().GetNearClipPlane(none), -1.0f);
    EXPECT_EQ(Cam().GetFarClipPlane(none), -1.0f);
    EXPECT_EQ(Cam().GetFOV(none), -1.0f);
    EXPECT_EQ(Cam().GetPriority(none), -1.0f);
    EXPECT_EQ(Cam().GetViewportAspectRatioFactor(none), 1.0f);
    EXPECT_EQ(Cam().GetFogType(none), 0ul);
    EXPECT_EQ(Cam().GetFogDensity(none), 0.0f);
    EXPECT_EQ(Cam().GetFogNear(none), 0.0f);
    EXPECT_EQ(Cam().GetDofType(none), 0);
    EXPECT_EQ(Cam().GetDofFarFocus(none), 0.0f);
    EXPECT_EQ(Cam().IsSphereInFrustrum(none, nullptr, 1.0f), 0);
    // Both start at 7 so that a default written through either pointer, such as 0, would change
    // the sum.
    float w = 7.0f, h = 7.0f;
    Cam().GetViewWindow(none, &w, &h);
    EXPECT_EQ(w + h, 14.0f) << "nothing written";
    // These two return nothing to check: the test asks only that they come back, and that
    // GetCamera still finds no active camera afterwards.
    Cam().SetFOV(none, 1.0f);
    Cam().DestroyCamera(none);
    EXPECT_EQ(Cam().GetCamera(), 0xFFFFFFFFul);
    EXPECT_EQ(Cam().CreateCamera(0x2A7FF123), 0xFFFFFFFFul) << "no such object";
}

TEST_F(ModelSceneTest, CameraEntriesSetAndReadTheCamera)
{
    database::GameObjectInstance& rig = *Placed("rig0");
    const unsigned long a = Cam().CreateCamera(rig.GetUid());
    ASSERT_NE(a, 0xFFFFFFFFul);
    // Compares pointers: the camera uses the object's own transform, not a copy, and so follows
    // the object when it moves.
    EXPECT_EQ(Graphics().GetCamera(a)->GetTransfo(), rig.GetTransfo()) << "on the object's transform";
    EXPECT_EQ(rig.GetClippingParams().maBands[0].muiClipFlagsOutOfView, 0u);
    const unsigned long b = Cam().CreateCamera(rig.GetUid());
    // The second camera is activated first, so answering with the first one activated would fail
    // the check below.
    Cam().Activate(b, 1);
    Cam().Activate(a, 1);
    EXPECT_EQ(Cam().GetCamera(), a) << "the lower index, whatever the order of activation";

    // The value goes in as -2.5 and must read back as 2.5.
    Cam().SetDofNearPlane(a, -2.5f);
    EXPECT_EQ(Cam().GetDofNearPlane(a), 2.5f);
    // 0x16 is bits 0x10, 0x04 and 0x02. The 0x04 bit does not come back, which leaves 0x12.
    Cam().SetDofType(a, 0x16);
    EXPECT_EQ(Cam().GetDofType(a), 0x12);
    Cam().SetFogNear2(a, 4.0f);
    EXPECT_EQ(Cam().GetFogNear(a), 4.0f) << "slots 29 and 31 are one entry";
    // Setting the far distance must leave the near one at 4.
    Cam().SetFogFar(a, 40.0f);
    EXPECT_EQ(Cam().GetFogNear2(a), 4.0f);
    EXPECT_EQ(Cam().GetFogFar(a), 40.0f);
    // The comparison allows 1e-6, so a field of view may lose a little to rounding between the
    // setter and the getter.
    for (float fov : {0.1f, 1.2f, 3.0f})
    {
        Cam().SetFOV(a, fov);
        EXPECT_NEAR(Cam().GetFOV(a), fov, 1e-6);
    }
    // The near plane moves first, so that a far plane of 2 has no depth left. The 1000 read after
    // the refusal is the far value from before, as nothing in this test had set it; 90 lies beyond
    // 2 and is taken.
    Cam().SetNearClipPlane(a, 2.0f);
    Cam().SetFarClipPlane(a, 2.0f);  // equal to the near one: refused
    EXPECT_EQ(Cam().GetFarClipPlane(a), 1000.0f);
    Cam().SetFarClipPlane(a, 90.0f);
    EXPECT_EQ(Cam().GetNearClipPlane(a), 2.0f);
    EXPECT_EQ(Cam().GetFarClipPlane(a), 90.0f);
    Cam().SetViewportAspectRatioFactor(a, 0.0f);  // would divide every later change by zero
    EXPECT_EQ(Cam().GetViewportAspectRatioFactor(a), 1.0f);
    // This camera is still active when it is destroyed; its index must then find nothing.
    Cam().DestroyCamera(b);
    EXPECT_EQ(Graphics().GetCamera(b), nullptr);
}

// A camera on an object's transform goes with the object: the level's unload left it in the active list,
// and the next sound update read the freed transform.
TEST_F(ModelSceneTest, ACameraGoesWithTheObjectItIsOn)
{
    database::GameObjectInstance& rig = *Placed("rig0");
    const unsigned long onRig = Cam().CreateCamera(rig.GetUid());
    ASSERT_NE(onRig, 0xFFFFFFFFul);
    Cam().Activate(onRig, 1);
    // The test owns this transform and the camera only points at it, so the camera is destroyed at
    // the end, before the transform leaves scope.
    DTTransfo eye;
    const unsigned long free = Graphics().CreateCamera(&eye);
    Graphics().ActivateCamera(free, true);
    ASSERT_EQ(Graphics().GetActiveCameraCount(), 2u);
    // Graphics lets go of the renderer before the renderer is freed, and the world goes last.
    Graphics().SetWorldRenderer(nullptr);
    mpRenderer.reset();
    mpWorld.reset();  // unloads the level and its objects
    // Nobody destroyed this camera by hand: unloading its object did, which takes the active count
    // from 2 to 1.
    EXPECT_EQ(Graphics().GetCamera(onRig), nullptr);
    ASSERT_EQ(Graphics().GetActiveCameraCount(), 1u);
    EXPECT_EQ(Graphics().GetFirstActiveCamera()->GetTransfo(), &eye) << "a camera on no object stays";
    Graphics().DestroyCamera(free);
}

// The sphere test against the world planes: tangent from inside crosses, beyond any plane is out.
TEST_F(ModelSceneTest, SphereInFrustumAgainstThePlanes)
{
    DTTransfo eye;
    const unsigned long c = Graphics().CreateCamera(&eye);
    Cam().SetViewWindow(c, 1.0f, 1.0f);
    Cam().SetNearClipPlane(c, 1.0f);
    Cam().SetFarClipPlane(c, 100.0f);
    // The spheres lie along +z between planes at 1 and 100. Centre 50 with radius 1 spans 49 to
    // 51, inside. Centre 3 with radius 2 reaches exactly z = 1 and counts as crossing. Centre
    // 104.001 with radius 4 comes no nearer than 100.001, just past the far plane.
    const DTVector3d inside(0.0f, 0.0f, 50.0f), nearTangent(0.0f, 0.0f, 3.0f), beyond(0.0f, 0.0f, 104.001f);
    EXPECT_EQ(Cam().IsSphereInFrustrum(c, &inside, 1.0f), 1);
    EXPECT_EQ(Cam().IsSphereInFrustrum(c, &nearTangent, 2.0f), 2) << "d = -radius at the near plane";
    EXPECT_EQ(Cam().IsSphereInFrustrum(c, &beyond, 4.0f), 0);
    // A factor change does not mark the frustum: the test keeps the planes built before it.
    Cam().SetViewportAspectRatioFactor(c, 0.01f);
    // At depth 50 this centre is 40 to the side, a ratio of 0.8: the 1 by 1 window holds it, a
    // window 0.01 wide does not. The answer 1 therefore shows the old planes, and 0 shows that
    // SetViewWindow had them rebuilt.
    const DTVector3d side(40.0f, 0.0f, 50.0f);
    EXPECT_EQ(Cam().IsSphereInFrustrum(c, &side, 1.0f), 1);
    Cam().SetViewWindow(c, 0.01f, 1.0f);
    EXPECT_EQ(Cam().IsSphereInFrustrum(c, &side, 1.0f), 0);
}

TEST_F(ModelSceneTest, GraphicsEntriesOfModels)
{
    const unsigned long rig = Placed("rig0")->GetUid();
    // The levels are 0 to 2, so 3 is the first index refused. -1 is accepted although it is below
    // level 0, and reads back as -1.
    EXPECT_EQ(Gfx().ForceFixedLOD(rig, 0, 3), EFR_OUT_OF_RANGE) << "the model has three levels";
    EXPECT_EQ(Gfx().ForceFixedLOD(rig, 0, 2), EFR_OK);
    EXPECT_EQ(Model("rig0").GetForcedLod(), 2);
    EXPECT_EQ(Gfx().ForceFixedLOD(rig, 0, -1), EFR_OK);
    EXPECT_EQ(Model("rig0").GetForcedLod(), -1);
    EXPECT_EQ(Gfx().ForceFixedLOD(0x2A7FF123, 0, 0), EFR_NO_GAME_OBJECT);
    // The multiplier is clamped to the range 0 to 1 on its way through: 2 reads back as 1 and -1
    // as 0, while the alpha of 0.25 is kept.
    const CColor_ mul = {2.0f, -1.0f, 0.5f, 0.25f}, add = {0.0f, 0.0f, 0.0f, 0.0f};
    Gfx().SetGameObjBlendColor(rig, 0, &mul, &add);
    CColor_ m2, a2;
    Gfx().GetGameObjBlendColor(rig, 0, &m2, &a2);
    EXPECT_EQ(m2.mfRed, 1.0f);
    EXPECT_EQ(m2.mfGreen, 0.0f);
    EXPECT_EQ(m2.mfAlpha, 0.25f);
    EXPECT_NE(Model("rig0").GetFlags() & EF3dObj::kFlagTransparent, 0u);
    Gfx().ReplaceTexture(rig, 0, 0, TextureId("t0"), TextureId("t2"));
    EXPECT_NE(Model("rig0").GetTextureSelectors(), nullptr);
    // Starts at 7 to show that the entry writes the 0. The return value 1 is separate from the
    // answer, which comes through the pointer.
    long wide = 7;
    EXPECT_EQ(Gfx().IsConsoleWidescreen(&wide), 1);
    EXPECT_EQ(wide, 0) << "a 4:3 console";
    uint32_t mode = 9;
    EXPECT_EQ(Gfx().GraphicsGetDisplayMode(nullptr), EFR_NULL_POINTER);
    EXPECT_EQ(Gfx().GraphicsGetDisplayMode(&mode), EFR_OK);
    EXPECT_EQ(mode, 0u);
}
}  // namespace

namespace
{
TEST_F(ModelSceneTest, CameraEntriesGiveADefinedAnswerToBadInput)
{
    // Reset before the capture begins, so that the report checks at the end rest on this test's
    // own calls.
    ApiForgetReports();
    logictest::ReportCapture report;
    database::GameObjectInstance& rig = *Placed("rig0");
    const unsigned long a = Cam().CreateCamera(rig.GetUid());
    ASSERT_NE(a, 0xFFFFFFFFul);
    Cam().SetClearColor(a, nullptr);
    Cam().SetFogColor(a, nullptr);
    Cam().SetDisplayArea(a, nullptr);
    Cam().GetDisplayArea(a, nullptr);
    Cam().GetViewWindow(a, nullptr, nullptr);
    Cam().ProjectPoint(a, nullptr, nullptr);
    Cam().UnprojectPoint(a, nullptr, nullptr);
    const DTVector3d centre(0, 0, 5), nan(NAN, 0, 0);
    struct Case
    {
        const DTVector3d* centre;
        float radius;
    } spheres[] = {{nullptr, 1.0f}, {&nan, 1.0f}, {&centre, NAN}, {&centre, INFINITY}, {&centre, -1.0f}};
    // Each case spoils one argument: a null centre, a NaN coordinate, then a NaN, an infinite and
    // a negative radius. The answer is 0, the same as for a sphere outside the frustum.
    for (const Case& c : spheres)
    {
        EXPECT_EQ(Cam().IsSphereInFrustrum(a, c.centre, c.radius), 0) << c.radius;
    }
    // The eye itself has no place on the screen: the camera gives its defined off-screen answer.
    const DTMatrix& eye = rig.GetTransfo()->GetWMatrix();
    // Row 3 of the world matrix holds the translation, so this point is the camera's own position.
    const DTVector3d at(eye[3][0], eye[3][1], eye[3][2]);
    DTVector3d screen(7, 7, 7);
    Cam().ProjectPoint(a, &at, &screen);
    EXPECT_EQ(screen.x, -1.0f);
    EXPECT_EQ(screen.y, -1.0f);
    EXPECT_EQ(screen.z, 0.0f);
    for (const char* entry : {"SetClearColor", "GetViewWindow", "IsSphereInFrustrum"})
    {
        EXPECT_TRUE(report.Says(entry)) << entry;
    }
    Cam().DestroyCamera(a);
}
}  // namespace
