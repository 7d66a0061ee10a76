#include "Engine/Libraries/H/Graphics/HGCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Engine/Libraries/H/Graphics/GraphicsTestUtil.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"
#include "Libraries/Base/Anim/DTTransfo.h"

namespace
{
struct Vec
{
    double x, y, z;
};

// A camera transform: rotated about Y by yaw and about X by pitch, placed at pos (rows: right, up, at).
void Place(DTTransfo& t, double yaw, double pitch, Vec pos)
{
    const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    const double right[3] = {cy, 0, -sy};
    const double up[3] = {sy * sp, cp, cy * sp};
    const double at[3] = {sy * cp, -sp, cy * cp};
    DTMatrix& m = t.GetLMatrix();
    for (int i = 0; i < 3; ++i)
    {
        m[0][i] = (float)right[i];
        m[1][i] = (float)up[i];
        m[2][i] = (float)at[i];
    }
    m[3][0] = (float)pos.x, m[3][1] = (float)pos.y, m[3][2] = (float)pos.z;
    m[0][3] = m[1][3] = m[2][3] = 0, m[3][3] = 1;
    t.SetDirty();
}

// The point in the camera's own axes (x right, y up, z ahead), in double precision.
Vec CameraSpace(const DTMatrix& w, Vec p)
{
    const Vec d = {p.x - w[3][0], p.y - w[3][1], p.z - w[3][2]};
    return {d.x * w[0][0] + d.y * w[0][1] + d.z * w[0][2], d.x * w[1][0] + d.y * w[1][1] + d.z * w[1][2],
            d.x * w[2][0] + d.y * w[2][1] + d.z * w[2][2]};
}

class CameraTest : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        Start();
        Place(transform, 0.7, -0.3, {3.0, 2.0, -5.0});
        camera.SetTransfo(&transform);
        camera.SetViewWindow(0.6f, 0.45f);
        camera.SetClipPlanes(0.5f, 300.0f);
        camera.Initialize(nullptr, nullptr);
    }
    DTTransfo transform;
    HGCamera camera;
};
}  // namespace

TEST_F(CameraTest, DefaultsAndAccessors)
{
    HGCamera fresh;
    float a, b, c, d;
    EXPECT_EQ(fresh.GetProjectionType(), HGCamera_BC::kPerspective);
    fresh.GetViewWindow(a, b);
    EXPECT_EQ(a, 0.5f);
    EXPECT_EQ(b, 0.375f);
    fresh.GetClipPlanes(a, b);
    EXPECT_EQ(a, 1.0f);
    EXPECT_EQ(b, 1000.0f);
    fresh.GetDisplayArea(a, b, c, d);
    EXPECT_EQ(a + b, 0.0f);
    EXPECT_EQ(c * d, 1.0f);
    EXPECT_EQ(fresh.GetClearFlags(), 0x3Fu);
    fresh.SetScreenAspectRatioFactor(1.5f);
    fresh.SetScreenAspectRatioFactor(1.5f);
    fresh.GetViewWindow(a, b);
    EXPECT_FLOAT_EQ(a, 0.75f);
    fresh.SetViewportPlane(2, DTVector3d(0, 1, 0), 5.0f);
    EXPECT_EQ(fresh.maViewportPlanes[2][1], -1.0f);
    EXPECT_EQ(fresh.maViewportPlanes[2][3], 5.0f);
    fresh.SetViewSpaceGuardbandPlane(1, DTVector3d(1, 0, 0));
    EXPECT_EQ(fresh.maViewSpaceGuardbandPlanes[1][0], -1.0f);
    EXPECT_EQ(fresh.maViewSpaceGuardbandPlanes[1][3], 0.0f);
}

TEST_F(CameraTest, ProjectAndUnprojectAgainstDoublePrecision)
{
    const DTMatrix& w = transform.GetWMatrix();
    // Points ahead (the near plane among them), off-axis and behind the camera.
    const double ahead[][3] = {{0.0, 0.0, 0.5}, {0.2, -0.1, 0.5}, {1.0, 2.0, 10.0},
                               {-30.0, 12.0, 250.0}, {0.0, 0.0, 299.0}, {0.5, 0.5, -4.0}};
    for (const auto& a : ahead)
    {
        // Build the world point from camera-space coordinates.
        Vec p = {w[3][0] + a[0] * w[0][0] + a[1] * w[1][0] + a[2] * w[2][0],
                 w[3][1] + a[0] * w[0][1] + a[1] * w[1][1] + a[2] * w[2][1],
                 w[3][2] + a[0] * w[0][2] + a[1] * w[1][2] + a[2] * w[2][2]};
        const Vec c = CameraSpace(w, p);
        // Screen fractions with (0, 0) at the top left: the camera's +X is drawn on the left, +Y at the top.
        const double sx = 0.5 * (1.0 - c.x / (c.z * 0.6));
        const double sy = 0.5 * (1.0 - c.y / (c.z * 0.45));
        DTVector3d out;
        camera.ProjectPoint(DTVector3d((float)p.x, (float)p.y, (float)p.z), out);
        EXPECT_NEAR(out.x, sx, 2e-5 * (1 + std::fabs(sx))) << a[0] << " " << a[1] << " " << a[2];
        EXPECT_NEAR(out.y, sy, 2e-5 * (1 + std::fabs(sy))) << a[0] << " " << a[1] << " " << a[2];
        EXPECT_EQ(out.z, 0.0f);
        if (c.z <= 0)
        {
            continue;  // behind the camera the point projects mirrored, as the formula gives
        }
        // Unprojecting the screen point gives the view ray through it: scaled by the depth, the point.
        DTVector3d ray;
        camera.Unproject(ray, out.x, out.y);
        const Vec back = CameraSpace(w, {w[3][0] + ray.x, w[3][1] + ray.y, w[3][2] + ray.z});
        EXPECT_NEAR(back.z, 1.0, 1e-5);
        EXPECT_NEAR(back.x * c.z, c.x, 1e-3 * (1 + std::fabs(c.x)));
        EXPECT_NEAR(back.y * c.z, c.y, 1e-3 * (1 + std::fabs(c.y)));
    }
    // In the camera's own plane (its position, beside it, a NaN) the point has no screen position: a
    // defined one off the screen.
    const double plane[][3] = {{0.0, 0.0, 0.0}, {1.0, 2.0, 0.0}, {-3.0, 0.0, 0.0}, {0.0, 0.0, 1e-7}};
    for (const auto& a : plane)
    {
        const Vec p = {w[3][0] + a[0] * w[0][0] + a[1] * w[1][0] + a[2] * w[2][0],
                       w[3][1] + a[0] * w[0][1] + a[1] * w[1][1] + a[2] * w[2][1],
                       w[3][2] + a[0] * w[0][2] + a[1] * w[1][2] + a[2] * w[2][2]};
        DTVector3d out(0.5f, 0.5f, 7.0f);
        camera.ProjectPoint(DTVector3d((float)p.x, (float)p.y, (float)p.z), out);
        EXPECT_EQ(out.x, HGCamera::kOffScreen) << a[0] << " " << a[1] << " " << a[2];
        EXPECT_EQ(out.y, HGCamera::kOffScreen) << a[0] << " " << a[1] << " " << a[2];
        EXPECT_EQ(out.z, 0.0f);
    }
    DTVector3d nan;
    camera.ProjectPoint(DTVector3d(std::nanf(""), 0.0f, 1.0f), nan);
    EXPECT_EQ(nan.x, HGCamera::kOffScreen);
    EXPECT_EQ(nan.y, HGCamera::kOffScreen);
    // The centre and the top-left corner.
    DTVector3d ray;
    camera.Unproject(ray, 0.5f, 0.5f);
    const Vec centre = CameraSpace(w, {w[3][0] + ray.x, w[3][1] + ray.y, w[3][2] + ray.z});
    EXPECT_NEAR(centre.x, 0.0, 1e-6);
    EXPECT_NEAR(centre.z, 1.0, 1e-6);
    camera.Unproject(ray, 0.0f, 0.0f);
    const Vec corner = CameraSpace(w, {w[3][0] + ray.x, w[3][1] + ray.y, w[3][2] + ray.z});
    EXPECT_NEAR(corner.x, 0.6, 1e-6);
    EXPECT_NEAR(corner.y, 0.45, 1e-6);
}

TEST_F(CameraTest, BeginLoadsViewProjectionViewportAndFog)
{
    camera.SetDisplayArea(0.25f, 0.5f, 0.5f, 0.25f);
    camera.SetFlags(HGCamera_BC::kFlagFog);
    camera.SetViewportPlane(0, DTVector3d(0, 0, 1), 2.0f);
    camera.SetGuardbandPlane(5, DTVector3d(0, 1, 0), 7.0f);
    camera.Begin(&transform);
    EXPECT_EQ(HGCamera_BC::mpoCurrentCamera, &camera);
    EXPECT_EQ(camera.maFrustum[0].maPlanes[0][2], -1.0f);  // viewport planes as at Begin
    EXPECT_EQ(camera.maFrustum[1].maPlanes[5][1], -1.0f);  // guard-band planes as at Begin
    EXPECT_EQ(camera.maFrustum[1].maPlanes[5][3], 7.0f);
    camera.SetGuardbandPlane(5, DTVector3d(1, 0, 0), 1.0f);
    EXPECT_EQ(camera.maFrustum[1].maPlanes[5][3], 7.0f);  // a copy, not the live planes
    const platform::gx::State& gx = platform::gx::GetState();
    EXPECT_EQ(gx.viewport[0], 160.0f);
    EXPECT_EQ(gx.viewport[1], 228.0f);
    EXPECT_EQ(gx.viewport[2], 320.0f);
    EXPECT_EQ(gx.viewport[3], 114.0f);
    EXPECT_EQ(gx.scissor[3], 114u);
    EXPECT_EQ(gx.fogType, (uint32_t)GX_FOG_PERSP_LIN);
    EXPECT_EQ(gx.fog[2], 0.5f);
    EXPECT_EQ(gx.fog[3], 300.0f);
    // The projection the hardware keeps: 2n / (r - l), 2n / (t - b) and the depth terms of n and f.
    const double n = 0.5, f = 300.0;
    EXPECT_EQ(gx.projection[0], (float)GX_PERSPECTIVE);
    EXPECT_NEAR(gx.projection[1], 2 * n / (2 * 0.6 * n), 1e-6);
    EXPECT_NEAR(gx.projection[3], 2 * n / (2 * 0.45 * n), 1e-6);
    EXPECT_NEAR(gx.projection[5], -n / (f - n), 1e-7);
    EXPECT_NEAR(gx.projection[6], -f * n / (f - n), 1e-5);
    // Position matrix 0 takes world points to GX view space: the camera's axes, with X and Z negated.
    const DTMatrix& w = transform.GetWMatrix();
    const Vec p = {10.0, -4.0, 7.0};
    const Vec c = CameraSpace(w, p);
    const float(*v)[4] = gx.posMtx[0];
    const double gxView[3] = {v[0][0] * p.x + v[0][1] * p.y + v[0][2] * p.z + v[0][3],
                              v[1][0] * p.x + v[1][1] * p.y + v[1][2] * p.z + v[1][3],
                              v[2][0] * p.x + v[2][1] * p.y + v[2][2] * p.z + v[2][3]};
    EXPECT_NEAR(gxView[0], -c.x, 1e-4);
    EXPECT_NEAR(gxView[1], c.y, 1e-4);
    EXPECT_NEAR(gxView[2], -c.z, 1e-4);
    camera.End();
    EXPECT_EQ(HGCamera_BC::mpoCurrentCamera, nullptr);
}

// A camera made no number by damaged data (its rotation or its position) keeps the view it had: the GPU
// would refuse a matrix of NaNs and stop the program.
TEST_F(CameraTest, ACameraThatIsNoNumberKeepsTheViewItHad)
{
    camera.Begin(&transform);
    camera.End();
    const platform::gx::State& gx = platform::gx::GetState();
    float before[3][4];
    std::memcpy(before, gx.posMtx[0], sizeof(before));
    for (int row : {0, 3})
    {
        Place(transform, 0.7, -0.3, {3.0, 2.0, -5.0});
        transform.GetLMatrix()[row][row == 3 ? 1 : 0] = std::nanf("");
        transform.SetDirty();
        camera.Begin(&transform);
        camera.End();
        EXPECT_EQ(std::memcmp(before, gx.posMtx[0], sizeof(before)), 0) << "row " << row;
    }
}

TEST_F(CameraTest, ClearWritesWhatItsFlagsSelectAndRestores)
{
    camera.Begin(&transform);
    camera.mClearColor[0] = 2.0f;  // clamped
    camera.mClearColor[3] = 0.2f;
    const struct
    {
        uint32_t flags;
        bool color, alpha, depth;
        uint8_t alphaByte;
    } cases[] = {{0x10, false, false, true, 51}, {0x20, false, true, false, 127}, {0x3F, true, true, true, 127},
                 {0x01, true, false, false, 51}};
    for (const auto& c : cases)
    {
        camera.SetClearFlags(c.flags);
        HGPipelineWII::eTevSetup = 3;
        const size_t before = platform::gx::CurrentFrameCommands().size();
        camera.Clear();
        const std::vector<platform::gx::Command> all = platform::gx::CurrentFrameCommands();
        const std::vector<platform::gx::Command> clear(all.begin() + (long)before, all.end());
        bool sawDraw = false;
        for (const auto& cmd : clear)
        {
            if (cmd.name == "GXDraw")
            {
                EXPECT_EQ(cmd.args[2], 4u);
                sawDraw = true;
                break;
            }
            if (cmd.name == "GXSetColorUpdate")
            {
                EXPECT_EQ(cmd.args[0], c.color ? 1u : 0u) << c.flags;
            }
            if (cmd.name == "GXSetAlphaUpdate")
            {
                EXPECT_EQ(cmd.args[0], c.alpha ? 1u : 0u) << c.flags;
            }
            if (cmd.name == "GXSetZMode")
            {
                EXPECT_EQ(cmd.args[0], c.depth ? 1u : 0u) << c.flags;
                EXPECT_EQ(cmd.args[1], (uint32_t)GX_ALWAYS);
                EXPECT_EQ(cmd.args[2], c.depth ? 1u : 0u) << c.flags;
            }
            if (cmd.name == "GXSetChanMatColor")
            {
                EXPECT_EQ(cmd.args[1], 0xFF000000u | c.alphaByte) << c.flags;
            }
        }
        EXPECT_TRUE(sawDraw);
        const platform::gx::State& gx = platform::gx::GetState();
        EXPECT_EQ(gx.zMode[1], (uint8_t)GX_LEQUAL);
        EXPECT_TRUE(gx.colorUpdate);
        EXPECT_EQ(gx.projection[0], (float)GX_PERSPECTIVE);
        EXPECT_EQ(HGPipelineWII::eTevSetup, 0u);
    }
}

TEST_F(CameraTest, EndCopiesIntoTheColourTarget)
{
    HGTexture target(7);
    target.Create(64, 32, 32, 0);
    camera.Initialize(&target, nullptr);
    camera.Begin(&transform);
    EXPECT_EQ(platform::gx::GetState().viewport[2], 64.0f);
    camera.End();
    ASSERT_NE(target.GetPixels(false), nullptr);
    EXPECT_TRUE((target.GetFlags() & HGTexture_BC::kOwnsPixels) != 0);
    EXPECT_EQ(target.GetTexObj()->width, 64u);
    const platform::gx::State& gx = platform::gx::GetState();
    EXPECT_EQ(gx.texCopyDst[0], 64u);
    EXPECT_EQ(gx.texCopyFormat, (uint32_t)GX_TF_RGBA8);
    EXPECT_EQ(platform::gx::CurrentFrameCommands().back().name, "GXPixModeSync");
    GXDrawDone();  // the copy lands before the target's pixels go
}
