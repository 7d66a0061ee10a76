/*
 * Checks a camera made through the graphics manager: its starting values, its setters, its culling
 * planes, the hand-over in Begin, cut-scene records and the refusal of unusable numbers. The
 * camera hangs on a transform held by the fixture, so a test moves the camera by editing that
 * matrix and marking it dirty. Planes are compared with a separate point test, and damaged records
 * and refused settings are judged by what the camera keeps and by the report text. UpdateFrustum
 * comes before Begin wherever a view is drawn, since Begin passes on planes that must already be
 * built.
 */
#include "Engine/framework/Graphics/EFCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGFXMgr.h"
#include "Engine/framework/Graphics/EFGraphicsTest_testutil.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Stream/DTMemoryCursor.h"
#include "Platform/OS/OS.h"

namespace
{
using testutil::SceneTest;

// Global because the report sink is a plain function pointer and can carry no object. Text piles
// up across calls, so a test clears it before the part it wants to inspect.
std::string gReports;
void Collect(const char* text)
{
    gReports += text;
}

// Each test gets a new fixture, and with it a fresh transform and no camera until Make is called.
class EFCameraTest : public SceneTest
{
protected:
    // Creation yields a handle and the lookup turns it into the object. The reference is borrowed:
    // the manager keeps the camera, so a test must not delete it.
    EFCamera& Make()
    {
        return *Graphics().GetCamera(Graphics().CreateCamera(&mTransfo));
    }
    DTTransfo mTransfo;
};

// Pins the defaults that later code builds on. The half height 0.375 at distance 1 gives a field
// of view of 2 * atan(0.375), about 41 degrees, and the half width is that height times the 4:3
// aspect.
TEST_F(EFCameraTest, ANewCameraOnANarrowConsole)
{
    EFCamera& c = Make();
    float w, h;
    c.GetViewWindow(w, h);
    EXPECT_FLOAT_EQ(w, 0.375f * 1.333333f);
    EXPECT_FLOAT_EQ(h, 0.375f);
    EXPECT_FLOAT_EQ(c.GetFOV(), 2.0f * std::atan(0.375f));
    CRect_ area;
    c.GetDisplayArea(&area);
    EXPECT_EQ(area.x + area.y, 0.0f);
    EXPECT_EQ(area.width * area.height, 1.0f);
    EXPECT_EQ(c.muiRenderFlags, 0xFFFFFFEFu);
    EXPECT_EQ(c.muiFogType, 1u);
    EXPECT_EQ(c.mfFogDensity, 0.5f);
    EXPECT_EQ(c.mbFogEnabled, 0u);
    // A new camera starts dirty, so the first UpdateFrustum has to build the planes.
    EXPECT_EQ(c.moFrustum.mbFrustumDirty, 1u);
    EXPECT_EQ(c.GetTransfo(), &mTransfo) << "placed by the given transform, not owning it";
}

// Covers the setters whose result is not simply the value passed in: the angle becomes a window,
// and the projection, clear bits and depth-of-field type are each reduced to the values the camera
// supports.
TEST_F(EFCameraTest, FieldOfViewProjectionClearModeAndDepthOfFieldType)
{
    EFCamera& c = Make();
    for (float fov : {0.2f, 1.0f, 2.5f})
    {
        c.SetFOV(fov);
        EXPECT_NEAR(c.GetFOV(), fov, 1e-6) << "viewport factor 1";
        float w, h;
        c.GetViewWindow(w, h);
        EXPECT_NEAR(w, std::tan(fov / 2) * 1.333333f, 1e-6);
    }
    // With a factor other than 1 the setter and getter are no longer inverses: the factor goes
    // into the window on SetFOV, and GetFOV derives its angle from that scaled window.
    c.GetHGCamera().SetViewportAspectRatioFactor(2.0f);
    c.SetFOV(1.0f);
    EXPECT_GT(std::fabs(c.GetFOV() - 1.0f), 0.1f) << "the factors are not taken out again";

    struct Projection
    {
        int in;
        HGCamera_BC::eProjectionType hg;
        int out;
    };
    // The third entry shows that an unknown type falls back to perspective: 2 goes in and 0 is
    // read back.
    for (const Projection& p : {Projection{0, HGCamera_BC::kPerspective, 0}, Projection{1, HGCamera_BC::kOrthographic, 1},
                                Projection{2, HGCamera_BC::kPerspective, 0}})
    {
        // Cleared by hand in each pass, so the check below proves that this very call raised it.
        c.moFrustum.mbFrustumDirty = 0;
        c.SetCameraProjection(static_cast<EGProjectionType_e>(p.in));
        EXPECT_EQ(c.GetHGCamera().GetProjectionType(), p.hg) << p.in;
        EXPECT_EQ(c.GetCameraProjection(), p.out) << p.in;
        EXPECT_EQ(c.moFrustum.mbFrustumDirty, 1u);
    }
    // The bits map separately and are then joined: colour gives 0x0F, depth 0x10 and stencil 0x20,
    // so 3 gives 0x1F and 7 gives 0x3F. An unknown bit such as 8 adds nothing.
    const std::pair<unsigned long, uint32_t> modes[] = {{0, 0}, {1, 0x0F}, {2, 0x10}, {3, 0x1F}, {4, 0x20}, {7, 0x3F},
                                                        {8, 0}};
    for (const auto& m : modes)
    {
        c.SetClearMode(m.first);
        EXPECT_EQ(c.GetHGCamera().GetClearFlags(), m.second) << m.first;
    }
    // The lowest base bit wins and the flag 0x10 is carried along. For 0x17 the bases 1, 2 and 4
    // are all set, so 1 stays and the result is 0x11; 6 holds 2 and 4 and becomes 2; 0x20 holds
    // neither base nor flag and becomes 0.
    const std::pair<int, int> dof[] = {{0x17, 0x11}, {6, 2}, {0, 0}, {0x14, 0x14}, {0x16, 0x12}, {0x20, 0}};
    for (const auto& d : dof)
    {
        c.SetDofType(d.first);
        EXPECT_EQ(c.GetDofType(), d.second) << d.first;
    }
}

// Planes against an independent test: a point is inside when it projects within the view window and lies
// between the clip distances, in the camera's own frame (looking along +z).
TEST_F(EFCameraTest, FrustumAndGuardBandAgainstAPointTest)
{
    EFCamera& c = Make();
    // The fixed seed repeats the same views and points on every run, so a failure can be
    // reproduced from the printed round.
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int round = 0; round < 20; ++round)
    {
        // Every fourth round is orthographic, 5 of the 20.
        const bool ortho = round % 4 == 3;
        // The ranges keep each setting valid: w from 0.3 to 1.3, h from 0.2 to 1.0, n from 0.5 to
        // 2.5, and f at least 10 beyond n. The setters therefore must accept them.
        const float w = 0.3f + 0.5f * (u(rng) + 1.0f), h = 0.2f + 0.4f * (u(rng) + 1.0f);
        const float n = 0.5f + (u(rng) + 1.0f), f = n + 10.0f + 20.0f * (u(rng) + 1.0f);
        ASSERT_TRUE(c.SetViewWindow(w, h));
        ASSERT_TRUE(c.SetClipPlanes(n, f));
        c.SetCameraProjection(ortho ? EGPROJECTION_ORTHOGRAPHIC : EGPROJECTION_PERSPECTIVE);
        DTMatrix& m = mTransfo.GetLMatrix();
        m = DTMatrix::Identity();
        m.Rotate_NormalizeAxis(DTVector3d(u(rng), u(rng), u(rng)), 3.0f * u(rng));
        m.GetPos() = DTVector3d(10 * u(rng), 10 * u(rng), 10 * u(rng));
        // The local matrix was written through a reference, which the transform cannot notice.
        // Without this mark the world matrix could remain that of the previous round.
        mTransfo.SetDirty();
        c.UpdateFrustum();
        EXPECT_EQ(c.moFrustum.mbFrustumDirty, 0u);
        for (int k = 0; k < 500; ++k)
        {
            // A camera-space point, then into the world by the camera's matrix.
            const double z = (u(rng) + 1.0) * f * 0.6;
            // The window is measured at distance 1, so in perspective its half extents grow with
            // z, while in orthographic they stay the same at every depth. The factor 1.3 below
            // throws some points past the sides, and z reaches 1.2 * f to pass the far plane.
            const double half = ortho ? 1.0 : z;
            const double x = u(rng) * w * half * 1.3, y = u(rng) * h * half * 1.3;
            // Points are row vectors: rows 0 to 2 of the matrix are the camera's axes and row 3 is
            // its position. The sums run in double so that rounding stays well below the margin.
            const DTMatrix& cw = mTransfo.GetWMatrix();
            DTVector3d p;
            p.x = float(x * cw[0][0] + y * cw[1][0] + z * cw[2][0] + cw[3][0]);
            p.y = float(x * cw[0][1] + y * cw[1][1] + z * cw[2][1] + cw[3][1]);
            p.z = float(x * cw[0][2] + y * cw[1][2] + z * cw[2][2] + cw[3][2]);
            // Points this close to a plane count as neither inside nor outside and are not judged,
            // since float rounding could put them on either side. The band widens with depth: at z
            // = 9 it is 0.01.
            const double margin = 1e-3 * (1.0 + z);
            const bool inside = z > n + margin && z < f - margin && std::fabs(x) < w * half - margin &&
                                std::fabs(y) < h * half - margin;
            const bool outside = z < n - margin || z > f + margin || std::fabs(x) > w * half + margin ||
                                 std::fabs(y) > h * half + margin;
            // Both sets must give the same answer, so with these settings the guard band may not
            // reach past the viewport by more than the margin.
            for (const EGFrustum* planes : {&c.GetWorldFrustum(), &c.GetWorldGuardBand()})
            {
                bool in = true;
                // Plane normals point out of the volume, so a point is inside when its dot product
                // with every normal is at most that plane's distance.
                for (const EGPlane& pl : planes->mPlanes)
                {
                    in = in && pl.mNormal * p <= pl.mfDistance;
                }
                if (inside)
                {
                    EXPECT_TRUE(in) << round << " " << x << " " << y << " " << z;
                }
                if (outside)
                {
                    EXPECT_FALSE(in) << round << " " << x << " " << y << " " << z;
                }
            }
        }
        // Begin hands the planes to the graphics-layer camera (normals negated, as it keeps them).
        c.Begin();
        // Only the normals change sign and the distance is kept, so on the graphics-layer side a
        // point is inside when the stored normal times the point plus the distance is not
        // negative.
        for (int i = 0; i < 6; ++i)
        {
            EXPECT_EQ(c.GetHGCamera().maViewportPlanes[i][0], -c.GetWorldFrustum().mPlanes[i].mNormal.x);
            EXPECT_EQ(c.GetHGCamera().maViewportPlanes[i][3], c.GetWorldFrustum().mPlanes[i].mfDistance);
            EXPECT_EQ(c.GetHGCamera().maGuardbandPlanes[i][1], -c.GetWorldGuardBand().mPlanes[i].mNormal.y);
        }
        c.End();
    }
}

// Begin is the only step between the camera's own depth-of-field values and the manager's, so the
// manager is read after a complete Begin and End.
TEST_F(EFCameraTest, BeginPassesTheDepthOfFieldToTheGraphicsManager)
{
    EFCamera& c = Make();
    c.UpdateFrustum();
    HGCamera& hg = c.GetHGCamera();
    hg.mbDofEnabled = true;
    c.SetDofType(0x12);
    const float planes[4] = {2.0f, 3.0f, 20.0f, 30.0f};  // near plane, near focus, far focus, far plane
    std::memcpy(hg.mafDofPlanes, planes, sizeof(planes));
    c.Begin();
    c.End();
    EXPECT_EQ(Graphics().mbDofEnabled, 1u);
    EXPECT_EQ(Graphics().mucDofType, 0x12);
    EXPECT_EQ(Graphics().mfDofNearFocus, 3.0f);
    EXPECT_EQ(Graphics().mfDofFarFocus, 20.0f);
    EXPECT_EQ(Graphics().mfDofNearPlane, 2.0f);
    EXPECT_EQ(Graphics().mfDofFarPlane, 30.0f);
    // Switching off must reach the manager too, or the effect of an earlier camera would carry
    // over into this view.
    hg.mbDofEnabled = false;
    c.Begin();
    c.End();
    EXPECT_EQ(Graphics().mbDofEnabled, 0u);
}

// Records written as a cut-scene stream holds them: a mask, then the parts it selects.
std::vector<uint8_t> Record(uint16_t mask, const std::vector<float>& floats, const std::vector<uint32_t>& words = {})
{
    std::vector<uint8_t> out(2);
    std::memcpy(out.data(), &mask, 2);
    // Appends the four raw bytes of a float or a word.
    auto put = [&](const void* p) { out.insert(out.end(), (const uint8_t*)p, (const uint8_t*)p + 4); };
    // Floats are taken in the order of the mask bits, with no check on the count. The caller
    // supplies 3 for 0x01, 3 for 0x02, 1 each for 0x08 and 0x10, and 4 for 0x20 along with two
    // words. Bit 0x04 selects no data.
    size_t f = 0;
    if (mask & 0x01)
        for (int i = 0; i < 3; ++i) put(&floats[f++]);
    if (mask & 0x02)
        for (int i = 0; i < 3; ++i) put(&floats[f++]);
    if (mask & 0x08) put(&floats[f++]);
    if (mask & 0x10) put(&floats[f++]);
    if (mask & 0x20)
    {
        put(&words[0]);
        put(&words[1]);
        for (int i = 0; i < 4; ++i) put(&floats[f++]);
    }
    return out;
}

// Applies three records: one without data, one with depth of field alone, and one with rotation,
// position, lens and far clip together.
TEST_F(EFCameraTest, CutSceneRecords)
{
    EFCamera& c = Make();
    mTransfo.GetWMatrix();  // clean
    const DTMatrix before = mTransfo.GetLMatrix();
    // Bit 0x04 brings no payload, so just the two mask bytes are consumed. The matrix stays
    // identical byte for byte, yet the transform is still marked dirty.
    std::vector<uint8_t> only4 = Record(0x0004, {});
    DTMemoryCursor cursor(only4.data(), uint32_t(only4.size()));
    c.ApplyCutSceneCameraAnimation(cursor);
    EXPECT_EQ(cursor.GetPosition(), 2u);
    EXPECT_EQ(std::memcmp(&before, &mTransfo.GetLMatrix(), sizeof(DTMatrix)), 0);
    EXPECT_TRUE(mTransfo.IsDirty());

    // The first word switches the effect on and the second, 2, selects type 4. The distances are
    // negative in the record and change sign when stored, hence 1 + 4 = 5 below.
    std::vector<uint8_t> dof = Record(0x0020, {-1.0f, -2.0f, -3.0f, -4.0f}, {1, 2});
    DTMemoryCursor dc(dof.data(), uint32_t(dof.size()));
    c.ApplyCutSceneCameraAnimation(dc);
    EXPECT_EQ(dc.GetRemaining(), 0u);
    EXPECT_EQ(c.GetDofType(), 4);
    EXPECT_TRUE(c.GetHGCamera().mbDofEnabled);
    EXPECT_EQ(c.GetHGCamera().mafDofPlanes[0] + c.GetHGCamera().mafDofPlanes[3], 5.0f);

    // Eight floats: three angles, three coordinates, the focal length and the far clip distance.
    // Zero angles still leave a half turn about y, whose cosine of -1 lands in the first matrix
    // element.
    std::vector<uint8_t> all = Record(0x1B, {0.0f, 0.0f, 0.0f, 1.0f, 2.0f, 3.0f, 9.33452f, 77.0f});
    DTMemoryCursor ac(all.data(), uint32_t(all.size()));
    c.moFrustum.mbFrustumDirty = 0;
    c.ApplyCutSceneCameraAnimation(ac);
    EXPECT_EQ(ac.GetRemaining(), 0u);
    EXPECT_EQ(mTransfo.GetLMatrix().GetPos().z, 3.0f);
    EXPECT_NEAR(mTransfo.GetLMatrix()[0][0], -1.0f, 1e-6) << "angles (-x, pi + y, z)";
    EXPECT_NEAR(c.GetFOV(), 2.0 * std::atan(1.0), 1e-6) << "focal length 9.33452: 90 degrees";
    float n, f;
    c.GetClipPlanes(n, f);
    EXPECT_EQ(f, 77.0f);
    EXPECT_EQ(c.moFrustum.mbFrustumDirty, 1u);
}

// The camera's frame: its frustum, projection and world matrix hold finite numbers only.
void ExpectAFiniteView(EFCamera& c)
{
    // Runs the calls of a frame first, so that the planes and the projection read below belong to
    // the camera's present settings.
    c.UpdateFrustum();
    c.Begin();
    c.End();
    for (const EGPlane& p : c.GetWorldFrustum().mPlanes)
    {
        EXPECT_TRUE(std::isfinite(p.mNormal.x) && std::isfinite(p.mNormal.y) && std::isfinite(p.mNormal.z) &&
                    std::isfinite(p.mfDistance));
    }
    for (int r = 0; r < 4; ++r)
    {
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_TRUE(std::isfinite(c.GetHGCamera().mProjectionMatrix[r][k]));
            EXPECT_TRUE(std::isfinite(c.GetWorldMatrix()[r][k]));
        }
    }
}

// A damaged stream's camera record: the part whose numbers are not finite (or whose position would leave the
// view no finite inverse) is not applied and is reported; the camera keeps its last good pose and depth of
// field, and the frame's view stays finite.
TEST_F(EFCameraTest, ACutSceneRecordThatIsNoNumberKeepsTheLastGoodValues)
{
    EFCamera& c = Make();
    const std::vector<uint8_t> good =
        Record(0x23, {0.2f, -0.4f, 0.1f, 3.0f, 2.0f, -5.0f, 1.0f, 2.0f, 30.0f, 60.0f}, {1, 1});
    // One damaged record, with the name its report must carry and the part of the pose that has to
    // survive.
    struct Case
    {
        const char* part;
        uint16_t mask;
        std::vector<float> floats;
        int keptRows[2];  // the rows of the pose that must stand as they were: [first, last)
    };
    // The value itself is finite, so testing the coordinates alone would let it through. Only the
    // inverse, which sums products of position and axes, runs past the float range.
    const float big = std::numeric_limits<float>::max();  // its view's translation overflows
    const Case cases[] = {
        {"rotation", 0x01, {NAN, 0.0f, 0.0f}, {0, 4}},
        {"rotation", 0x03, {0.0f, INFINITY, 0.0f, 1.0f, 1.0f, 1.0f}, {0, 3}},
        {"position", 0x02, {0.0f, 0.0f, NAN}, {0, 4}},
        {"position", 0x03, {0.5f, 0.5f, 0.5f, -INFINITY, 0.0f, 0.0f}, {3, 4}},
        {"position", 0x02, {big, big, big}, {0, 4}},
        {"depth of field", 0x20, {1.0f, NAN, 3.0f, 4.0f}, {0, 4}},
    };
    // Each pass applies the good record first, so every case starts from the same pose and from an
    // enabled depth of field.
    for (const Case& k : cases)
    {
        DTMemoryCursor gc(good.data(), uint32_t(good.size()));
        c.ApplyCutSceneCameraAnimation(gc);
        const DTMatrix before = mTransfo.GetLMatrix();
        float dof[4];
        std::memcpy(dof, c.GetHGCamera().mafDofPlanes, sizeof(dof));
        // Where the mask includes depth of field, the leading 0 would switch it off. The later
        // check that it is still on shows that the part is refused as a whole, flags included.
        const std::vector<uint8_t> bad = Record(k.mask, k.floats, {0, 2});
        DTMemoryCursor bc(bad.data(), uint32_t(bad.size()));
        gReports.clear();
        platform::os::SetReportSink(&Collect);
        c.ApplyCutSceneCameraAnimation(bc);
        platform::os::SetReportSink(nullptr);
        SCOPED_TRACE(std::string(k.part) + " mask " + std::to_string(k.mask));
        // The bytes of a refused part are still consumed, which leaves the cursor at the start of
        // whatever follows in the stream.
        EXPECT_EQ(bc.GetRemaining(), 0u);
        EXPECT_NE(gReports.find(std::string("record's ") + k.part + " is not a finite number"), std::string::npos)
            << gReports;
        const DTMatrix& after = mTransfo.GetLMatrix();
        for (int r = k.keptRows[0]; r < k.keptRows[1]; ++r)
        {
            EXPECT_EQ(std::memcmp(before[r], after[r], sizeof(float) * 4), 0) << "row " << r;
        }
        // The two sides must differ: a pose with all four rows kept has to be unchanged, and one
        // with fewer kept rows has to have changed. With 3 rows kept, the new position must have
        // reached the last row.
        EXPECT_NE(std::memcmp(&before, &after, sizeof(DTMatrix)) == 0, k.keptRows[1] - k.keptRows[0] < 4)
            << "the good part of the record applied";
        EXPECT_EQ(std::memcmp(dof, c.GetHGCamera().mafDofPlanes, sizeof(dof)), 0);
        EXPECT_TRUE(c.GetHGCamera().mbDofEnabled);
        ExpectAFiniteView(c);
    }
}

// A zero or non-finite window and equal clip distances would divide by zero in the projection: refused,
// reported, and the camera keeps what it had.
TEST_F(EFCameraTest, DegenerateWindowsAndClipPlanesAreRefused)
{
    EFCamera& c = Make();
    // Known values that the read-back at the end must find again after every refusal.
    ASSERT_TRUE(c.SetViewWindow(0.5f, 0.4f));
    ASSERT_TRUE(c.SetClipPlanes(1.0f, 50.0f));
    c.UpdateFrustum();
    gReports.clear();
    platform::os::SetReportSink(&Collect);
    for (const std::pair<float, float>& wh : {std::make_pair(0.0f, 0.4f), std::make_pair(0.5f, 0.0f),
                                              std::make_pair(-1.0f, 0.4f), std::make_pair(INFINITY, 1.0f),
                                              std::make_pair(NAN, 1.0f)})
    {
        EXPECT_FALSE(c.SetViewWindow(wh.first, wh.second));
    }
    EXPECT_FALSE(c.SetClipPlanes(3.0f, 3.0f));
    EXPECT_FALSE(c.SetClipPlanes(NAN, 3.0f));
    // The tangent of 0 makes both extents 0, so the window check refuses it. SetFOV returns
    // nothing, so only the values read back below reveal the refusal.
    c.SetFOV(0.0f);  // a window of height 0
    platform::os::SetReportSink(nullptr);
    // The handle in the message is the manager's base with index 1, the first camera made in this
    // test.
    EXPECT_NE(gReports.find("EFCamera 0x69FFF001: view window 0 x 0.4 refused"), std::string::npos) << gReports;
    EXPECT_NE(gReports.find("clip planes 3 and 3 refused"), std::string::npos) << gReports;
    float w, h, n, f;
    c.GetViewWindow(w, h);
    c.GetClipPlanes(n, f);
    EXPECT_EQ(w, 0.5f);
    EXPECT_EQ(h, 0.4f);
    EXPECT_EQ(n, 1.0f);
    EXPECT_EQ(f, 50.0f);
    ExpectAFiniteView(c);
}

// Any non-zero argument means active, here 5. The camera is moved rather than copied, so leaving
// the active list puts it back as the single inactive one.
TEST_F(EFCameraTest, ActivateMovesTheCameraBetweenTheLists)
{
    EFCamera& c = Make();
    c.Activate(5);
    EXPECT_EQ(Graphics().GetFirstActiveCamera(), &c);
    c.Activate(0);
    EXPECT_EQ(Graphics().GetFirstActiveCamera(), nullptr);
    EXPECT_EQ(Graphics().GetInactiveCameras().size(), 1u);
}
}  // namespace
