#include "Engine/Libraries/H/Graphics/HGLight.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Libraries/H/Graphics/GraphicsTestUtil.h"
#include "Engine/Libraries/H/Graphics/HGCamera.h"
#include "Libraries/Base/Anim/DTTransfo.h"

namespace
{
class LightTest : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        Start();
        // A camera at (0, 0, -10), turned a quarter about Y: its view is no identity.
        DTMatrix& m = camera.GetLMatrix();
        m = DTMatrix(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, -10, 1);
        camera.SetDirty();
        view.SetTransfo(&camera);
        view.Begin(&camera);
        light.GetLMatrix() = DTMatrix(1, 0, 0, 0, 0, 0, -1, 0, 0, 2, 0, 0, 4, 5, 6, 1);  // at row (0, 2, 0)
        light.SetDirty();
    }
    // World point or direction into GX view space (the camera's axes with X and Z negated), in doubles.
    static void ToView(const double in[3], bool point, double out[3])
    {
        const double d[3] = {in[0] - (point ? 0.0 : 0.0), in[1], in[2] - (point ? -10.0 : 0.0)};
        // Camera axes: right (0, 0, -1), up (0, 1, 0), at (1, 0, 0).
        const double x = -d[2], y = d[1], z = d[0];
        out[0] = -x, out[1] = y, out[2] = -z;
    }
    DTTransfo camera;
    HGCamera view;
    DTTransfo light;
};
}  // namespace

TEST_F(LightTest, EachTypeBecomesItsHardwareLight)
{
    HGLight directional(HGLight_BC::kDirectional);
    directional.mpMatrix = &light.GetWMatrix();
    directional.moColor.SetRGBA(1.0f, 0.999f, 0.5f, 0.0f);
    directional.mfIntensity = 0.75f;
    EXPECT_EQ(directional.BuildLight(2), 3u);
    const GXLightObj& d = platform::gx::GetState().light[2];
    EXPECT_EQ(d.color.r, 255u);
    EXPECT_EQ(d.color.g, 254u);
    EXPECT_EQ(d.color.b, 127u);
    double dir[3], v[3];
    const double at[3] = {0, 1, 0};  // the at row made unit length
    ToView(at, false, dir);
    // Far away against the light's direction; the intensity as the constant angular factor.
    for (int i = 0; i < 3; ++i)
    {
        v[i] = -dir[i] * 1e18;
        EXPECT_NEAR(d.pos[i], v[i], 1e12) << i;
    }
    EXPECT_EQ(d.a[0], 0.75f);
    EXPECT_EQ(d.k[0], 1.0f);
    EXPECT_EQ(d.k[1] + d.k[2], 0.0f);

    HGLight point(HGLight_BC::kPoint);
    point.mpMatrix = &light.GetWMatrix();
    point.SetRadius(20.0f);
    point.mfIntensity = 2.0f;
    EXPECT_EQ(point.BuildLight(0), 1u);
    const GXLightObj& p = platform::gx::GetState().light[0];
    const double where[3] = {4, 5, 6};
    ToView(where, true, v);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(p.pos[i], v[i], 1e-4) << i;
    }
    // Steep fall-off: brightness 0.3 x intensity at half the radius.
    EXPECT_EQ(p.a[0], 1.0f);  // spot off
    EXPECT_NEAR(1.0 / (p.k[0] + p.k[2] * 100.0), 0.6, 1e-6);

    const struct
    {
        float cone;
        double cutoff;
        bool sharp;
    } spots[] = {{1.0f, 28.6479, false}, {1.1f, 31.5127, true}};
    for (const auto& s : spots)
    {
        HGLight spot(HGLight_BC::kSpot);
        spot.mpMatrix = &light.GetWMatrix();
        spot.SetRadius(10.0f);
        spot.SetConeAngle(s.cone);
        spot.BuildLight(5);
        const GXLightObj& o = platform::gx::GetState().light[5];
        const double r = std::cos(s.cutoff * 3.14159265358979 / 180.0);
        // The cut-off's attenuation is 0 and straight ahead 1; the hardware keeps the direction negated.
        EXPECT_NEAR(o.a[0] + o.a[1] * r + o.a[2] * r * r, 0.0, 2e-3) << s.cone;
        EXPECT_NEAR(o.a[0] + o.a[1] + o.a[2], 1.0, 1e-3) << s.cone;
        EXPECT_EQ(o.a[2] != 0.0f, s.sharp) << s.cone;
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(o.dir[i], -dir[i], 1e-5) << i;
        }
    }
}

TEST_F(LightTest, AmbientLightsLoadNothing)
{
    HGLight ambient(HGLight_BC::kAmbient);
    const size_t before = platform::gx::CurrentFrameCommands().size();
    EXPECT_EQ(ambient.BuildLight(3), 4u);
    HGLight unknown(static_cast<HGLight_BC::eHGLightType>(7));
    EXPECT_EQ(unknown.BuildLight(4), 5u);
    EXPECT_EQ(platform::gx::CurrentFrameCommands().size(), before);
}
