// Projectors made and set through logic's projector table, the frame's projections they give, and what the
// graphics layer's list receives from them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGProjectorMgr_BC.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/framework/Graphics/EFGraphicsTest_testutil.h"
#include "Engine/framework/Graphics/EFProjectorMgr.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Platform/OS/OS.h"
#include "Libraries/Base/Math/EGSphere.h"

namespace
{
// Text printed while the capturing sink is installed piles up here; SetUp empties it, and a test
// that looks for a message empties it again just before the calls it checks.
std::string gReports;
void Capture(const char* text)
{
    gReports += text;
}

class ProjectorTest : public testutil::SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        // Init_projector comes before gApiProjector is read, so that mApi points at a table that
        // has been set up.
        Init_projector();
        mApi = reinterpret_cast<const ApiProjector_*>(gApiProjector);
        mTexture.reset(new HGTexture(0x800123));
        mTexture->Create(8, 4, 8, 0);
        // The dictionary is given the raw pointer while mTexture keeps ownership, so TearDown must
        // take the texture out before it resets mTexture. Make names the texture by the id it was
        // built with, 0x800123.
        graphics::TextureDictionary::GetInstance().AddTexture(mTexture.get());
        gReports.clear();
        platform::os::SetReportSink(&Capture);
    }
    void TearDown() override
    {
        // The sink goes first, so text printed during the teardown no longer reaches Capture. The
        // projectors go before the texture they were set to use.
        platform::os::SetReportSink(nullptr);
        goProjectorMgr.Terminate();
        graphics::TextureDictionary::GetInstance().RemoveTexture(mTexture.get());
        mTexture.reset();
        HKAssembly_BC::Terminate();
        SceneTest::TearDown();
    }
    // A projector through logic, textured and placed at `pose`.
    unsigned long Make(const DTMatrix& pose)
    {
        const unsigned long id = mApi->CreateProjector();
        mApi->SetTexture(id, 0x800123);
        // Logic's id is an unsigned long and the manager's key is 32 bits, hence the cast. The
        // pose is written straight into the local matrix, so the transform has to be marked dirty
        // by hand.
        DTTransfo* t = goProjectorMgr.GetProjector((uint32_t)id)->GetTransfo();
        t->GetLMatrix() = pose;
        t->SetDirty();
        return id;
    }
    static DTMatrix Pose(float yaw, float pitch, DTVector3d at)
    {
        DTMatrix m = DTMatrix::Identity();
        m.EulerToMatrix(DTVector3d(pitch, yaw, 0.0f));
        // The position is written after the rotation, so nothing the angle conversion leaves in
        // that row can remain.
        m.GetPos() = at;
        return m;
    }

    const ApiProjector_* mApi = nullptr;
    std::unique_ptr<HGTexture> mTexture;
};
}  // namespace

TEST_F(ProjectorTest, LogicCreatesPlacesAndConfiguresAProjectorThatTheFrameProjects)
{
    // Read before the projector is made: this is the id that the next creation hands out.
    const uint32_t first = EFProjectorMgr::muiNextValidHandle;
    EXPECT_EQ(first >> 24, 0x1Du) << "projector ids carry their kind in the top byte";
    const DTMatrix pose = Pose(0.4f, -0.3f, DTVector3d(2.0f, 5.0f, -1.0f));
    const unsigned long id = Make(pose);
    EXPECT_EQ(id, first);
    EXPECT_EQ(goProjectorMgr.GetProjectorInstance(id), goProjectorMgr.GetProjector(first));
    mApi->SetSize(id, 1.5f, 0.75f);
    mApi->SetReachDistance(id, 6.0f);
    mApi->SetColor(id, 0.25f, 0.5f, 0.75f, 1.0f);
    mApi->SetBlendingFunction(id, 3);
    mApi->SetProjectionType(id, 1);
    goProjectorMgr.Update();

    ASSERT_EQ(goProjectorMgr.GetProjectionsCount(), 1u);
    ASSERT_EQ(HGProjectorMgr_BC::GetProjectorsCount(), 1u);
    HGProjectorMgr_BC::sHGProjectorEntry e;
    HGProjectorMgr_BC::GetProjectorEntry(&e, 0);
    EXPECT_EQ(e.mpTexture, mTexture.get());
    EXPECT_EQ(e.muiBlendType, 3u);
    EXPECT_EQ(e.mfReach, 6.0f);
    EXPECT_EQ(e.mafColor[1], 0.5f);
    // The reach runs from the position along the "at" axis: the range matrix takes it to -1 .. 1, and
    // the planes bound it (double precision from the pose).
    const double a[3] = {pose[2][0], pose[2][1], pose[2][2]}, p[3] = {pose[3][0], pose[3][1], pose[3][2]};
    // With a reach of 6 the expected z is along / 3 - 1: 0 gives -1, 1.5 gives -0.5, 3 gives 0 and
    // 6 gives 1. The near plane measures the distance already covered and the far plane what is
    // left, so the two add up to 6.
    for (double along : {0.0, 1.5, 3.0, 6.0})
    {
        const double q[3] = {p[0] + a[0] * along, p[1] + a[1] * along, p[2] + a[2] * along};
        const DTMatrix& r = e.mRangeMatrix;
        const double z = q[0] * r[0][2] + q[1] * r[1][2] + q[2] * r[2][2] + r[3][2];
        EXPECT_NEAR(z, along / 3.0 - 1.0, 1e-5) << along;
        const double nearSide = q[0] * e.mafNearPlane[0] + q[1] * e.mafNearPlane[1] + q[2] * e.mafNearPlane[2] +
                                e.mafNearPlane[3];
        const double farSide = q[0] * e.mafFarPlane[0] + q[1] * e.mafFarPlane[1] + q[2] * e.mafFarPlane[2] +
                               e.mafFarPlane[3];
        EXPECT_NEAR(nearSide, along, 1e-4);
        EXPECT_NEAR(farSide, 6.0 - along, 1e-4);
    }
    // The camera maps the texture: the projector's placement, size and a perspective projection.
    const HGCamera_BC& camera = *e.mpCamera;
    float w, h;
    camera.GetViewWindow(w, h);
    EXPECT_EQ(w, 1.5f);
    EXPECT_EQ(h, 0.75f);
    EXPECT_EQ(camera.GetProjectionType(), HGCamera_BC::kPerspective);
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(camera.GetCameraMatrix()[r][c], pose[r][c], 1e-6);
        }
    }
    EGSphere sphere;
    // The sphere spans the reach: a reach of 6 gives a radius of 3 and a centre 3 along the axis
    // from the position.
    EFProjectorMgr::CalcProjectorBSphere(*goProjectorMgr.GetProjection(0), &sphere);
    EXPECT_NEAR(sphere.mfRadius, 3.0f, 1e-6);
    EXPECT_NEAR(sphere.mCenter.y, p[1] + a[1] * 3.0, 1e-5);

    // Destroyed: gone from the frame's lists, the id is not given again, and stale ids do nothing.
    mApi->DestroyProjector(id);
    EXPECT_EQ(goProjectorMgr.GetProjector((uint32_t)id), nullptr);
    HGProjectorMgr_BC::GetProjectorEntry(&e, 0);
    EXPECT_EQ(e.mpTexture, nullptr) << "this frame's entry no longer names the destroyed camera";
    mApi->SetSize(id, 2.0f, 2.0f);
    mApi->SetVisible(id, 0);
    mApi->DestroyProjector(id);
    // The failed calls on the stale id must not use up an id, so the next one is exactly first +
    // 1, and the count of 1 is this new projector alone.
    EXPECT_EQ(mApi->CreateProjector(), first + 1);
    EXPECT_EQ(goProjectorMgr.GetProjectorCount(), 1u);
}

TEST_F(ProjectorTest, SizesAndReachesThatWouldDivideByZeroAreRefused)
{
    const unsigned long id = Make(Pose(0.0f, 0.0f, DTVector3d(0.0f, 0.0f, 0.0f)));
    mApi->SetSize(id, 2.0f, 3.0f);
    mApi->SetReachDistance(id, 5.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // NaN compares false with everything, so a check written as v <= 0 would let it through;
    // infinity passes a plain v > 0. Both therefore stand beside zero, negative zero and a
    // negative value.
    const float bad[] = {0.0f, -1.0f, nan, inf, -0.0f};
    for (float v : bad)
    {
        // Emptied for each value, so a message from an earlier value cannot satisfy the search.
        // The refusals must therefore be printed each time, not once.
        gReports.clear();
        mApi->SetSize(id, v, 1.0f);
        mApi->SetSize(id, 1.0f, v);
        mApi->SetReachDistance(id, v);
        EXPECT_NE(gReports.find("refuses the size"), std::string::npos) << v;
        EXPECT_NE(gReports.find("refuses the reach"), std::string::npos) << v;
    }
    // The refused calls must leave the last good values, 2 by 3 and 5, in place.
    const EFProjector* p = goProjectorMgr.GetProjector((uint32_t)id);
    float w, h;
    p->GetSize(w, h);
    EXPECT_EQ(w, 2.0f);
    EXPECT_EQ(h, 3.0f);
    EXPECT_EQ(p->GetReach(), 5.0f);
    goProjectorMgr.Update();
    HGProjectorMgr_BC::sHGProjectorEntry e;
    HGProjectorMgr_BC::GetProjectorEntry(&e, 0);
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_TRUE(std::isfinite(e.mRangeMatrix[r][c]));
        }
    }
}

TEST_F(ProjectorTest, OnlyVisibleTexturedProjectorsProjectAndAtMostEight)
{
    std::vector<unsigned long> ids;
    // Nine is one more than a frame projects. Each projector's x is its number here, which lets
    // the origins below tell which ones were chosen.
    for (int i = 0; i < 9; ++i)
    {
        ids.push_back(Make(Pose(0.1f * i, 0.0f, DTVector3d((float)i, 0.0f, 0.0f))));
    }
    goProjectorMgr.Update();
    EXPECT_EQ(goProjectorMgr.GetProjectionsCount(), 8u);
    EXPECT_EQ(HGProjectorMgr_BC::GetProjectorsCount(), 8u);

    // Map order: buckets ascending (id modulo 37), so the first eight ids made here project.
    std::vector<float> origins;
    for (uint32_t i = 0; i < goProjectorMgr.GetProjectionsCount(); ++i)
    {
        origins.push_back(goProjectorMgr.GetProjection(i)->mOrigin.x);
    }
    std::vector<std::pair<uint32_t, float>> expected;
    for (size_t i = 0; i < ids.size(); ++i)
    {
        // The order shows when the ids wrap: if ids[0] % 37 is 30, the nine give 30 to 36, then 0
        // and 1. Sorted, projectors 7 and 8 come first, then 0 to 5, and projector 6 is the one
        // left out.
        expected.push_back({(uint32_t)(ids[i] % 37), (float)i});
    }
    std::sort(expected.begin(), expected.end());
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(origins[i], expected[i].second) << i;
    }

    // Hidden, untextured and textured-again projectors.
    mApi->SetVisible(ids[0], 0);
    mApi->SetTexture(ids[1], 0x800999);  // names no texture
    goProjectorMgr.Update();
    // Nine projectors less the hidden one and the untextured one leave 7, which is below the
    // limit.
    EXPECT_EQ(goProjectorMgr.GetProjectionsCount(), 7u);
    mApi->SetVisible(ids[0], 5);
    // Logic passes 5 for visible, and the flags must equal kFlagActive alone: the number counts as
    // yes or no and is not stored as bits.
    EXPECT_EQ(goProjectorMgr.GetProjector((uint32_t)ids[0])->GetFlags(), EFProjector::kFlagActive);
    goProjectorMgr.Update();
    // ids[0] is back while ids[1] still has no texture, so 8 of the 9 project.
    EXPECT_EQ(goProjectorMgr.GetProjectionsCount(), 8u);
    // Terminate destroys them all; the ids keep counting.
    const uint32_t next = EFProjectorMgr::muiNextValidHandle;
    goProjectorMgr.Terminate();
    EXPECT_EQ(goProjectorMgr.GetProjectorCount(), 0u);
    EXPECT_EQ(goProjectorMgr.GetProjector((uint32_t)ids[3]), nullptr);
    EXPECT_EQ(mApi->CreateProjector(), next);
}
