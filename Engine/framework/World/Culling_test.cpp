// Culling per camera: visibility and render flags of seeded random spheres against seeded random cameras,
// checked against the spheres' distances to each camera's planes computed in double precision from the
// camera's own parameters; spheres that touch a plane; distance bands and their hysteresis; the clip flags,
// pipelines and visibility notifications that follow; bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "Engine/Libraries/H/Kernel/LogicModuleTestUtil.h"
#include "Engine/framework/Collision/Physic/EFPhysic.h"
#include "Engine/framework/Timing/EFDeltaTime.h"
#include "Engine/framework/World/Culling.h"
#include "Engine/framework/World/GameObjectWorld_testutil.h"
#include "Engine/framework/World/WorldFrame_testutil.h"

namespace
{
using database::GameObjectInstance;
using wftest::FakeModel;
using wftest::FakeModelSeam;
using wftest::TestCamera;

// A camera's planes in double precision, from its world matrix and view parameters alone: the sphere
// centre is taken into camera space (x right, y up, z forward) and measured against each plane there.
struct RefCamera
{
    double r[3][3];
    double p[3];
    double w, h, n, f;
    bool ortho;

    explicit RefCamera(const TestCamera& c)
    {
        const DTMatrix& m = c.moTransfo.GetLMatrix();
        for (int i = 0; i < 3; ++i)
        {
            for (int j = 0; j < 3; ++j)
                r[i][j] = m.m[i][j];
            p[i] = m.m[3][i];
        }
        float fw, fh, fn, ff;
        c.moCamera.GetViewWindow(fw, fh);
        c.moCamera.GetClipPlanes(fn, ff);
        w = fw, h = fh, n = fn, f = ff;
        ortho = c.moCamera.GetProjectionType() == HGCamera_BC::kOrthographic;
    }
    // Signed distances to near, far, +x, -x, +y, -y.
    void Distances(const EGSphere& s, double d[6]) const
    {
        const double v[3] = {s.mCenter.x - p[0], s.mCenter.y - p[1], s.mCenter.z - p[2]};
        double q[3];
        for (int i = 0; i < 3; ++i)
            q[i] = v[0] * r[i][0] + v[1] * r[i][1] + v[2] * r[i][2];
        d[0] = n - q[2];
        d[1] = q[2] - f;
        if (ortho)
        {
            d[2] = q[0] - w, d[3] = -q[0] - w, d[4] = q[1] - h, d[5] = -q[1] - h;
        }
        else
        {
            const double sw = std::sqrt(1 + w * w), sh = std::sqrt(1 + h * h);
            d[2] = (q[0] - w * q[2]) / sw, d[3] = (-q[0] - w * q[2]) / sw;
            d[4] = (q[1] - h * q[2]) / sh, d[5] = (-q[1] - h * q[2]) / sh;
        }
    }
    // 0 outside, else 0x10000000 | straddled planes; ambiguous set when some distance lies within tol of
    // the sphere's surface (the float engine may decide either way there).
    uint32_t Mask(const EGSphere& s, bool* ambiguous) const
    {
        double d[6];
        Distances(s, d);
        const double rad = s.mfRadius;
        const double tol =
            1e-4 * (1.0 + std::fabs(s.mCenter.x) + std::fabs(s.mCenter.y) + std::fabs(s.mCenter.z) + rad +
                    std::fabs(p[0]) + std::fabs(p[1]) + std::fabs(p[2]));
        uint32_t mask = world::kMaskInside;
        bool outside = false;
        for (int k = 0; k < 6; ++k)
        {
            if (std::fabs(d[k] - rad) < tol || std::fabs(d[k] + rad) < tol)
                *ambiguous = true;
            if (d[k] > rad)
                outside = true;
            else if (!(d[k] < -rad))
                mask |= 1u << k;
        }
        return outside ? 0 : mask;
    }
};

class CullingTest : public ::testing::Test, public wftest::FrameWorld
{
protected:
    CullingTest() : wftest::FrameWorld(2100) {}
};

float Uniform(std::mt19937& rng, float lo, float hi)
{
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

// Thousands of spheres (some of radius 0, some huge) against one to three random cameras, perspective and
// orthographic: in-view word, batch membership and render flags per camera against the double-precision
// planes; the pipelines against the Part's rule for default clipping (logic off when out of every view).
TEST_F(CullingTest, RandomSpheresAgainstRandomCamerasMatchTheDoublePrecisionPlanes)
{
    const unsigned kObjects = 2000;
    Make(kObjects, true);
    unsigned compared = 0, ambiguousCount = 0, visibleCount = 0, straddling = 0;
    for (uint32_t seed = 1; seed <= 6; ++seed)
    {
        std::mt19937 rng(seed);
        ClearCameras();
        const unsigned cameras = 1 + seed % 3;
        for (unsigned c = 0; c < cameras; ++c)
        {
            TestCamera& cam = AddCamera();
            const float nearClip = Uniform(rng, 0.1f, 5.0f);
            cam.SetView(Uniform(rng, 0.2f, 1.5f), Uniform(rng, 0.2f, 1.2f), nearClip,
                        nearClip + Uniform(rng, 1.0f, 120.0f), (seed + c) % 4 == 0);
            cam.Place(wftest::Placement(
                {Uniform(rng, -1, 1), Uniform(rng, -1, 1), Uniform(rng, -1, 1)}, Uniform(rng, -3.1f, 3.1f),
                {Uniform(rng, -20, 20), Uniform(rng, -20, 20), Uniform(rng, -20, 20)}));
        }
        for (unsigned i = 0; i < kObjects; ++i)
        {
            FakeModel& m = mModels[i];
            m.mSphere.mCenter = {Uniform(rng, -60, 60), Uniform(rng, -60, 60), Uniform(rng, -60, 60)};
            const unsigned kind = i % 50;
            m.mSphere.mfRadius = kind == 0 ? 0.0f : kind == 1 ? 1e6f : Uniform(rng, 0.0f, 6.0f);
            mObjects[i]->muiRenderGroup = i % 64;
            m.muiVertexEffects = 0;
        }
        Cull();
        ASSERT_EQ(World().GetBatches().size(), cameras);
        const std::set<const GameObjectInstance*> inView = Pipeline(PIPELINE_IN_VIEW);
        for (unsigned i = 0; i < kObjects; ++i)
        {
            const GameObjectInstance* o = mObjects[i];
            bool anyVisible = false, ambiguous = false;
            std::vector<uint32_t> masks;
            for (unsigned c = 0; c < cameras; ++c)
            {
                const uint32_t mask = RefCamera(*mCameras[c]).Mask(mModels[i].mSphere, &ambiguous);
                masks.push_back(mask);
                anyVisible = anyVisible || mask != 0;
            }
            if (ambiguous)
            {
                ++ambiguousCount;
                continue;
            }
            ++compared;
            visibleCount += anyVisible;
            EXPECT_EQ(o->muiInView, anyVisible ? 1 : 0) << "seed " << seed << " object " << i;
            for (unsigned c = 0; c < cameras; ++c)
            {
                const world::EFGameObjRenderData* e = Entry(c, o);
                ASSERT_EQ(e != nullptr, masks[c] != 0)
                    << "seed " << seed << " object " << i << " camera " << c;
                if (e == nullptr)
                    continue;
                const uint16_t expected =
                    (masks[c] & 0x3F) != 0 ? uint16_t(0x8000 | ((masks[c] & 0x3F) << 8)) : 0;
                straddling += expected != 0;
                EXPECT_EQ(e->mRenderData.muiFlags, expected) << "seed " << seed << " object " << i;
                EXPECT_EQ(e->mRenderData.muiLightMask, 0);
                const DTVector3d& p = o->mpTransfo->GetWMatrix().GetPos();
                const DTVector3d& q = mCameras[c]->moTransfo.GetWMatrix().GetPos();
                const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
                EXPECT_NEAR(e->mfDistance, dx * dx + dy * dy + dz * dz, 1e-3 * (1 + e->mfDistance));
            }
            // Default clipping: logic is off out of view (0x400 in every band's out-of-view flags).
            EXPECT_EQ(inView.count(o) != 0, anyVisible) << "seed " << seed << " object " << i;
            EXPECT_EQ(mModels[i].muiVertexEffects, 0u + anyVisible) << "one matrix for a batched object";
        }
        EndFrame();
    }
    EXPECT_GT(compared, 11000u);
    EXPECT_LT(ambiguousCount, compared / 100);
    EXPECT_GT(visibleCount, 500u) << "the scenes see a fair share of the objects";
    EXPECT_GT(straddling, 100u) << "and many straddle a plane";
}

// What a pass leaves of the objects and of one camera's batch, floats by their bits.
struct PassResult
{
    std::vector<std::array<uint32_t, 5>> mObjects;  // in-view, band, clip flags, logic flags, matrices made
    std::vector<std::vector<std::array<uint32_t, 9>>> mGroups;  // entries in list order
    std::vector<std::vector<size_t>> mPipelines;                // members in list order
    uint32_t muiGroupsMissed = 0;                               // render groups past the last
};

uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// One camera has a pass of its own; two equal cameras take the general one. Both must leave the same
// objects, the same batch (for each camera) and the same pipelines, over a mix of spheres in and out of
// view, straddling, far and near bands with hysteresis, bands not drawn, objects without a model, with an
// animation manager, and render groups out of range.
TEST_F(CullingTest, OneCameraLeavesWhatTwoEqualCamerasLeave)
{
    const unsigned kObjects = 600;
    Make(kObjects, true);
    std::deque<wftest::FakeAnimation> animations;
    std::mt19937 rng(11);
    for (unsigned i = 0; i < kObjects; ++i)
    {
        GameObjectInstance& o = *mObjects[i];
        wftest::MoveObject(o, {Uniform(rng, -40, 40), Uniform(rng, -40, 40), Uniform(rng, -10, 90)});
        mModels[i].mSphere = {{Uniform(rng, -40, 40), Uniform(rng, -30, 30), Uniform(rng, -10, 90)},
                              i % 40 == 0 ? 0.0f : Uniform(rng, 0.0f, 8.0f)};
        // Spheres no model should give, which both paths must still answer alike: radius infinite, largest,
        // minus infinite or no number; a centre infinite or no number.
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        EGSphere& sphere = mModels[i].mSphere;
        const unsigned odd = i % 50;
        sphere.mfRadius = odd == 7    ? inf
                          : odd == 17 ? FLT_MAX
                          : odd == 27 ? -inf
                          : odd == 37 ? nan
                                      : sphere.mfRadius;
        sphere.mCenter.x = odd == 47 ? inf : sphere.mCenter.x;
        sphere.mCenter.y = odd == 49 ? nan : sphere.mCenter.y;
        o.muiRenderGroup = i % 70;
        if (i % 13 == 0)
            o.mpModel = nullptr;  // culled as its position
        if (i % 17 == 0)
        {
            animations.emplace_back();
            o.mpAnimationMgr = wftest::FakeAnimationSeam::As(animations.back());
        }
        if (i % 3 != 0)
        {
            EFClippingParams params = {};
            params.mfHysteresis = Uniform(rng, 0.0f, 4.0f);
            float far = 0.0f;
            for (unsigned b = 0; b < 5; ++b)
            {
                far += Uniform(rng, 5.0f, 30.0f);
                // Some bands are not drawn in view; logic is off out of view.
                params.maBands[b] = {b == 4 ? -1.0f : far, 0x400u | (b & 1u), b == 2 ? 0x1u : 0x0u};
            }
            o.SetClippingParams(&params, false);
            o.muiClippingEnableFlags = 0x1;
        }
        o.miBand = int16_t(i % 7);  // 5 and 6 are out of range
    }
    struct State
    {
        int16_t miBand;
        uint16_t muiInView;
        uint32_t muiClip;
        uint32_t muiLogic;
    };
    std::vector<State> before;
    for (GameObjectInstance* o : mObjects)
        before.push_back({o->miBand, o->muiInView, o->muiCurrentClipFlags, o->muiLogicFlags});
    std::map<const GameObjectInstance*, size_t> index;
    for (size_t i = 0; i < kObjects; ++i)
        index[mObjects[i]] = i;

    const auto take = [&](uint32_t camera)
    {
        PassResult r;
        for (size_t i = 0; i < kObjects; ++i)
        {
            const GameObjectInstance& o = *mObjects[i];
            r.mObjects.push_back({o.muiInView, uint32_t(o.miBand), o.muiCurrentClipFlags, o.muiLogicFlags,
                                  mModels[i].muiVertexEffects});
        }
        const world::DynamicObjectBatch& batch = World().GetBatches()[camera];
        for (uint32_t g = 0; g < world::DynamicObjectBatch::kRenderGroupCount; ++g)
        {
            r.mGroups.emplace_back();
            for (const world::EFGameObjRenderData* e = batch.GetRenderGroup(g).mpHead; e != nullptr;
                 e = e->mpNext)
            {
                const sHGRenderData& d = e->mRenderData;
                r.mGroups.back().push_back({uint32_t(index.at(e->mpObject)), Bits(e->mfDistance),
                                            Bits(e->mSphere.mCenter.x), Bits(e->mSphere.mCenter.y),
                                            Bits(e->mSphere.mCenter.z), Bits(e->mSphere.mfRadius),
                                            Bits(e->mfViewDepth), uint32_t(d.muiFlags) | uint32_t(d.muiLightMask) << 16,
                                            uint32_t(d.muiProjectorMask) | uint32_t(d.muiExtra) << 16});
            }
            EXPECT_EQ(batch.GetRenderGroup(g).muiCount, r.mGroups.back().size());
        }
        for (PipelineListType_e_ type : {PIPELINE_IN_VIEW, PIPELINE_PHYSICS, PIPELINE_ANIMATION})
        {
            r.mPipelines.emplace_back();
            for (const GameObjectInstance* o = World().GetPipelineHead(type); o != nullptr;
                 o = o->mapPipelineNext[type])
                r.mPipelines.back().push_back(index.at(o));
        }
        return r;
    };
    const auto place = [](TestCamera& cam)
    {
        cam.SetView(0.6f, 0.45f, 0.5f, 80.0f);
        cam.Place(wftest::Placement({0.2f, 1, 0}, 0.3f, {1, 2, -5}));
    };

    place(AddCamera());
    Cull();
    const PassResult one = take(0);
    EndFrame();
    for (size_t i = 0; i < kObjects; ++i)
    {
        GameObjectInstance& o = *mObjects[i];
        o.miBand = before[i].miBand;
        o.muiInView = before[i].muiInView;
        o.muiCurrentClipFlags = before[i].muiClip;
        o.muiLogicFlags = before[i].muiLogic;
        mModels[i].muiVertexEffects = 0;
    }
    place(AddCamera());
    Cull();
    const PassResult two = take(0);
    const PassResult second = take(1);
    EndFrame();

    EXPECT_EQ(one.mObjects, two.mObjects);
    EXPECT_EQ(one.mGroups, two.mGroups);
    EXPECT_EQ(one.mGroups, second.mGroups);
    EXPECT_EQ(one.mPipelines, two.mPipelines);
    // The scene reaches the cases it is meant to.
    size_t batched = 0, guarded = 0;
    for (const auto& group : one.mGroups)
        for (const auto& e : group)
            ++batched, guarded += (e[7] & 0x8000) != 0;
    std::set<uint32_t> bands;
    for (const auto& o : one.mObjects)
        bands.insert(o[1]);
    EXPECT_GT(batched, 60u);
    EXPECT_LT(batched, kObjects / 2);
    EXPECT_GT(guarded, 10u);
    EXPECT_GE(bands.size(), 4u);
    EXPECT_GT(one.mPipelines[2].size(), 0u);
}

// Spheres that exactly touch a plane of an axis-aligned camera straddle it (inside by 0); a hair beyond
// they are out. Radius 0 is a point test; an object without a model is culled as its position.
TEST_F(CullingTest, SpheresThatTouchAPlaneStraddleIt)
{
    Make(1, true);
    TestCamera& cam = AddCamera();
    cam.SetView(1.0f, 1.0f, 1.0f, 100.0f);  // side planes at 45 degrees: their normals are exact
    struct Case
    {
        DTVector3d mCentre;
        float mfRadius;
        bool mbVisible;
        uint16_t muiFlags;
    };
    const Case cases[] = {
        {{0, 0, 0.75f}, 0.25f, true, 0x8000 | (0x1 << 8)},  // touches near
        {{0, 0, 0.74f}, 0.25f, false, 0},                   // just beyond it
        {{0, 0, 101}, 1.0f, true, 0x8000 | (0x2 << 8)},     // touches far
        {{0, 0, 101.5f}, 1.0f, false, 0},
        {{0, 0, 50}, 0.0f, true, 0},                       // a point inside
        {{0, 0, 0.5f}, 0.0f, false, 0},                    // a point before near
        {{0, 0, 1.0f}, 0.0f, true, 0x8000 | (0x1 << 8)},   // a point on near
        {{10, 0, 10}, 0.0f, true, 0x8000 | (0x4 << 8)},    // a point on the +x side plane
        {{0, -10, 10}, 0.0f, true, 0x8000 | (0x20 << 8)},  // a point on the -y side plane
        {{10.01f, 0, 10}, 0.0f, false, 0},
        {{0, 0, 50}, 1e6f, true, 0x8000 | (0x3F << 8)},  // huge: straddles all six
    };
    for (const Case& c : cases)
    {
        mModels[0].mSphere = {c.mCentre, c.mfRadius};
        Cull();
        const world::EFGameObjRenderData* e = Entry(0, mObjects[0]);
        EXPECT_EQ(e != nullptr, c.mbVisible) << c.mCentre.z << " r " << c.mfRadius;
        EXPECT_EQ(mObjects[0]->muiInView, c.mbVisible ? 1 : 0);
        if (e != nullptr)
        {
            EXPECT_EQ(e->mRenderData.muiFlags, c.muiFlags) << c.mCentre.z << " r " << c.mfRadius;
        }
        EndFrame();
    }
    // Without a model instance: the transform's position as a point; visible, but never batched.
    mObjects[0]->mpModel = nullptr;
    wftest::MoveObject(*mObjects[0], {0, 0, 10});
    Cull();
    EXPECT_EQ(mObjects[0]->muiInView, 1);
    EXPECT_EQ(Entry(0, mObjects[0]), nullptr);
    EndFrame();
    wftest::MoveObject(*mObjects[0], {0, 0, -10});
    Cull();
    EXPECT_EQ(mObjects[0]->muiInView, 0);
    EndFrame();
}

// Bands with hysteresis 1 and band distances 10, 20, then unlimited: each row starts in a band and moves
// to a distance.
TEST_F(CullingTest, DistanceBandsKeepTheirBandWithinTheHysteresis)
{
    Make(1, false);
    GameObjectInstance& o = *mObjects[0];
    EFClippingParams params = {};
    params.mfHysteresis = 1.0f;
    params.maBands[0] = {10.0f, 0, 0};
    params.maBands[1] = {20.0f, 0, 0};
    params.maBands[2] = {-1.0f, 0, 0};
    params.maBands[3] = {-1.0f, 0, 0};
    params.maBands[4] = {-1.0f, 0, 0};
    o.SetClippingParams(&params, false);
    struct Row
    {
        int16_t miFrom;
        float mfDistance;
        uint32_t muiBand;
    };
    const Row rows[] = {
        {1, 9.5f, 1},  {1, 9.0f, 1},  {1, 8.9f, 0},  {1, 21.0f, 1}, {1, 21.1f, 2},
        {0, 10.9f, 0}, {0, 11.1f, 1}, {0, 25.0f, 2}, {2, 19.5f, 2}, {2, 18.9f, 1},
        {2, 5.0f, 0},  {2, 1e9f, 2},  {3, 30.0f, 3}, {4, 0.0f, 0},  {0, 0.0f, 0},
    };
    for (const Row& r : rows)
    {
        o.miBand = r.miFrom;
        EXPECT_EQ(world::ClipDistanceTest(o, r.mfDistance * r.mfDistance), r.muiBand)
            << "from " << r.miFrom << " at " << r.mfDistance;
    }
    // A band of distance -1 at 0 reaches everywhere; a stored band out of range is read as band 0.
    params.maBands[0].mfDistance = -1.0f;
    o.SetClippingParams(&params, false);
    o.miBand = 0;
    EXPECT_EQ(world::ClipDistanceTest(o, 1e12f), 0u);
    o.miBand = 77;
    EXPECT_EQ(world::ClipDistanceTest(o, 1e12f), 0u);
}

// The clip flags of several cameras fold (a bit survives only when every camera has it; 0x10000000 when
// any has it), select the pipelines and send notification 12 on the pass in which visibility changes.
TEST_F(CullingTest, ClipFlagsPipelinesAndVisibilityNotifications)
{
    Make(1, true);
    GameObjectInstance& o = *mObjects[0];
    EFClippingParams params = {};
    params.mfHysteresis = 0.0f;
    params.maBands[0] = {-1.0f, 0x400 | 0x80 | 0x10000000u | 0x1, 0x10000000u};
    for (unsigned b = 1; b < 5; ++b)
        params.maBands[b] = {-1.0f, 0, 0};
    o.SetClippingParams(&params, false);
    o.muiClippingEnableFlags = 0;  // notification on change only
    struct Heard
    {
        std::vector<world::EFVisibilityNotifyData> mData;
    };
    static Heard sHeard;
    sHeard = Heard();
    EFLogicCallbackData* data = new EFLogicCallbackData();
    data->mpGameObject = &o;
    EFNotificationMgr::GetEngineRegistry()->RegisterNotify(
        EF_NOTIFY_VISIBILITY, o.GetUid(), o.GetUid(),
        [](const EFLogicCallbackData*, void* n) -> long
        {
            sHeard.mData.push_back(*static_cast<world::EFVisibilityNotifyData*>(n));
            return 0;
        },
        data);
    TestCamera& front = AddCamera();  // looks along +Z
    TestCamera& back = AddCamera();   // looks along -Z
    back.Place(wftest::Placement({0, 1, 0}, 3.14159265f, {0, 0, 0}));
    mModels[0].mSphere = {{0, 0, 10}, 1.0f};  // seen by the front camera only
    Cull();
    EXPECT_EQ(o.GetCurrentClipping(), 0x10000000u) << "in view of one camera: its in-view flags rule";
    EXPECT_EQ(Pipeline(PIPELINE_IN_VIEW).count(&o), 1u);
    ASSERT_EQ(sHeard.mData.size(), 1u) << "entering the view";
    EXPECT_EQ(sHeard.mData[0].muiVisible, 1u);
    EXPECT_EQ(sHeard.mData[0].muiClipFlags, 0x10000000u);
    EndFrame();
    Cull();
    EXPECT_EQ(sHeard.mData.size(), 1u) << "no change, no notification";
    EndFrame();
    mModels[0].mSphere = {{0, 50, 10}, 1.0f};  // seen by neither
    Cull();
    EXPECT_EQ(o.GetCurrentClipping(), 0x400u | 0x80 | 0x10000000u | 0x1);
    EXPECT_EQ(Pipeline(PIPELINE_IN_VIEW).count(&o), 0u) << "logic off out of every view";
    ASSERT_EQ(sHeard.mData.size(), 2u) << "leaving the view, on the same pass";
    EXPECT_EQ(sHeard.mData[1].muiVisible, 0u);
    EndFrame();
    // Every pass with clip enable flag 0x2.
    o.muiClippingEnableFlags = 0x2;
    Cull();
    EndFrame();
    Cull();
    EndFrame();
    EXPECT_EQ(sHeard.mData.size(), 4u);
    // No camera: 0x3F79F without the logic bit, so logic runs and nothing is heard.
    mSource.mCameras.clear();
    Cull();
    EXPECT_EQ(o.GetCurrentClipping(), 0x3F39Fu);
    EXPECT_EQ(o.GetLogicFlags() & database::GameLogicInstance::kLogicClippedOut, 0u);
    EXPECT_EQ(Pipeline(PIPELINE_IN_VIEW).count(&o), 1u);
    EXPECT_EQ(World().GetBatches().size(), 0u);
    EXPECT_EQ(sHeard.mData.size(), 4u);
    EndFrame();
    (void)front;
}

// A cut-scene object gets 0x480 and keeps its band; an object that is always in view is batched in every
// camera with every guard plane; the animation and physics pipelines take whom the Part names.
TEST_F(CullingTest, CutSceneAlwaysInViewAnimationAndPhysics)
{
    Make(3, true);
    GameObjectInstance& cut = *mObjects[0];
    GameObjectInstance& always = *mObjects[1];
    GameObjectInstance& animated = *mObjects[2];
    EFClippingParams params = {};
    params.mfHysteresis = 0.0f;
    params.maBands[0] = {5.0f, 0, 0};
    for (unsigned b = 1; b < 5; ++b)
        params.maBands[b] = {-1.0f, 0, 0};
    cut.SetClippingParams(&params, false);
    cut.miBand = 3;
    cut.EnterCutScene();
    always.muiGameObjFlags |= 0x2000;
    mModels[1].mSphere = {{0, 0, -100}, 1.0f};  // behind both cameras
    mModels[2].mSphere = {{0, 0, -100}, 1.0f};
    wftest::FakeAnimation needs, idle;
    idle.muiStatus = 0;
    animated.mpAnimationMgr = wftest::FakeAnimationSeam::As(needs);
    cut.mpAnimationMgr = wftest::FakeAnimationSeam::As(idle);
    EFPhysic* physic = animated.CreatePhysic(0);
    ASSERT_NE(physic, nullptr);
    AddCamera();
    AddCamera();
    Cull();
    EXPECT_EQ(cut.GetCurrentClipping(), world::kClipFlagsCutScene);
    EXPECT_EQ(cut.miBand, 3) << "a cut-scene object keeps its band";
    for (uint32_t c = 0; c < 2; ++c)
    {
        const world::EFGameObjRenderData* e = Entry(c, &always);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->mRenderData.muiFlags, world::kRenderFlagsAllGuardPlanes);
        EXPECT_EQ(e->mfDistance, 0.0f);
    }
    EXPECT_EQ(always.muiInView, 1);
    EXPECT_EQ(mModels[1].muiSecondFlags, world::ModelInstanceSeam::kAlwaysInViewBits);
    EXPECT_EQ(Pipeline(PIPELINE_ANIMATION), (std::set<const GameObjectInstance*>{&animated}));
    // Out of view with default clipping (0x80 out of view): the physics object stays clipped.
    EXPECT_EQ(Pipeline(PIPELINE_PHYSICS).count(&animated), 0u);
    EndFrame();
    mModels[2].mSphere = {{0, 0, 10}, 1.0f};
    Cull();
    EXPECT_EQ(Pipeline(PIPELINE_PHYSICS), (std::set<const GameObjectInstance*>{&animated}));
    EndFrame();
    physic->SetFlags(0x1);  // its own clipped flag (bit 16 follows bit 0)
    ASSERT_NE(physic->GetFlags() & 0x10000, 0u);
    Cull();
    EXPECT_EQ(Pipeline(PIPELINE_PHYSICS).size(), 0u);
    EndFrame();
    animated.mpAnimationMgr = nullptr;
    cut.mpAnimationMgr = nullptr;
}

// The in-view pipeline from its head, each member's back link checked against the walk.
std::vector<GameObjectInstance*> WalkInView(world::WorldManager& world)
{
    std::vector<GameObjectInstance*> out;
    GameObjectInstance* back = nullptr;
    for (GameObjectInstance* o = world.GetPipelineHead(PIPELINE_IN_VIEW); o != nullptr && out.size() < 100;
         o = o->mapPipelineNext[PIPELINE_IN_VIEW])
    {
        EXPECT_EQ(o->mapPipelineBack[PIPELINE_IN_VIEW], back) << "back link of member " << out.size();
        EXPECT_TRUE(world.IsInPipeline(*o, PIPELINE_IN_VIEW));
        back = o;
        out.push_back(o);
    }
    return out;
}

// A pass rebuilds the pipelines by their heads only: an object left out of this pass keeps links of an
// earlier one, which its destruction must not follow into this pass's members (nor may a walk resumed at
// it). And the objects a pass culls are the lists' as they stand: enabled, disabled, made, killed and
// moved into a cut scene between passes.
TEST_F(CullingTest, PassesFollowTheListsAndNeverAnEarlierPassesLinks)
{
    Make(4, true);
    for (FakeModel& m : mModels)
        m.mSphere = {{0, 0, 10}, 1.0f};
    AddCamera();
    Cull();
    EndFrame();
    ASSERT_EQ(WalkInView(World()).size(), 4u);
    // Out of the next pass: the second and third culled, so the first culled is linked to stale objects.
    std::vector<GameObjectInstance*> order = WalkInView(World());
    std::reverse(order.begin(), order.end());  // culling pushes at the front
    GameObjectInstance* first = order[0];
    GameObjectInstance* stale = order[1];
    GameObjectInstance* other = order[2];
    GameObjectInstance* last = order[3];
    // Out of the enabled list, as Disable moves it (the stand-in models have no model services).
    World().MoveToList(stale, database::WORLD_LIST_DISABLED);
    World().MoveToList(other, database::WORLD_LIST_DISABLED);
    Cull();
    EXPECT_EQ(WalkInView(World()), (std::vector<GameObjectInstance*>{last, first}));
    EXPECT_FALSE(World().IsInPipeline(*stale, PIPELINE_IN_VIEW));
    // A cursor at the stale object does not resume the walk there.
    GameObjListQueryContext_t_ query = {};
    uint32_t ids[8] = {};
    query.mpBuffer = ids;
    query.muiCapacity = 8;
    query.mpCursor = reinterpret_cast<void*>(uintptr_t(stale->GetUid()));
    gotest::Api().GetPipelineObjects(PIPELINE_IN_VIEW, &query);
    EXPECT_EQ(query.muiCount, 0u) << "resumed at an object of no pipeline of this pass";
    // Destroyed while this pass's pipeline lives: its old neighbours are not touched.
    const auto kill = [this](GameObjectInstance* o)
    {
        mObjects.erase(std::find(mObjects.begin(), mObjects.end(), o));  // the fixture reads the others
        gotest::Api().KillObject(o->GetUid());
        World().CollectGarbage();
    };
    kill(stale);
    EXPECT_EQ(WalkInView(World()), (std::vector<GameObjectInstance*>{last, first}));
    kill(first);
    EXPECT_EQ(WalkInView(World()), (std::vector<GameObjectInstance*>{last}));
    EndFrame();

    // Between passes: one enabled again, one made, one in a cut scene.
    World().MoveToList(other, database::WORLD_LIST_ENABLED);
    Make(1, true);
    mModels.back().mSphere = {{0, 0, 10}, 1.0f};
    GameObjectInstance* made = mObjects.back();
    Cull();
    const std::vector<GameObjectInstance*> now = WalkInView(World());
    EXPECT_EQ(std::set<GameObjectInstance*>(now.begin(), now.end()),
              (std::set<GameObjectInstance*>{last, other, made}));
    EndFrame();
    last->EnterCutScene();
    Cull();
    EXPECT_EQ(last->GetCurrentClipping(), world::kClipFlagsCutScene) << "culled from the cut-scene list";
    EXPECT_EQ(WalkInView(World()).size(), 2u);
    EndFrame();
    last->ExitCutScene();
}

// A visibility notification runs logic, which may move the objects culled after it: they are culled
// where it left them, on the same pass (the objects culled before it are not).
TEST_F(CullingTest, ObjectsMovedByANotificationAreCulledWhereTheyWereMoved)
{
    const unsigned kObjects = 40;  // more than the pass takes at once
    Make(kObjects, true);
    for (FakeModel& m : mModels)
        m.mSphere = {{0, 0, 10}, 1.0f};
    AddCamera();
    Cull();
    std::vector<GameObjectInstance*> order = WalkInView(World());
    std::reverse(order.begin(), order.end());  // culling pushes at the front
    ASSERT_EQ(order.size(), kObjects);
    EndFrame();

    static std::deque<FakeModel>* sModels;
    static unsigned sHeard;
    sModels = &mModels;
    sHeard = 0;
    const auto modelOf = [](const GameObjectInstance* o) -> FakeModel& { return FakeModelSeam::Of(*o->mpModel); };
    GameObjectInstance& notifier = *order[1];
    EFClippingParams params = {};
    params.maBands[0] = {-1.0f, 0x400u | 0x10000000u, 0x10000000u};
    for (unsigned b = 1; b < 5; ++b)
        params.maBands[b] = {-1.0f, 0, 0};
    notifier.SetClippingParams(&params, false);
    notifier.muiClippingEnableFlags = 0x2;  // every pass
    EFLogicCallbackData* data = new EFLogicCallbackData();
    data->mpGameObject = &notifier;
    EFNotificationMgr::GetEngineRegistry()->RegisterNotify(
        EF_NOTIFY_VISIBILITY, notifier.GetUid(), notifier.GetUid(),
        [](const EFLogicCallbackData*, void*) -> long
        {
            ++sHeard;
            for (FakeModel& m : *sModels)
                m.mSphere = {{0.5f, 0, 12}, 2.0f};  // into view
            return 0;
        },
        data);
    for (FakeModel& m : mModels)
        m.mSphere = {{0, 50, 10}, 1.0f};  // out of view
    modelOf(&notifier).mSphere = {{0, 0, 10}, 1.0f};
    Cull();
    EXPECT_EQ(sHeard, 1u);
    EXPECT_EQ(order[0]->muiInView, 0) << "culled before the notification";
    EXPECT_EQ(Entry(0, order[0]), nullptr);
    for (unsigned k = 2; k < kObjects; ++k)
    {
        EXPECT_EQ(order[k]->muiInView, 1) << "culled " << k << "th";
        const world::EFGameObjRenderData* e = Entry(0, order[k]);
        ASSERT_NE(e, nullptr) << "culled " << k << "th";
        EXPECT_EQ(e->mSphere.mCenter.z, 12.0f);
        EXPECT_EQ(e->mSphere.mfRadius, 2.0f);
    }
    EndFrame();
}

// Bad input: render groups out of range and a full work memory are reported and write nothing; degenerate
// cameras (planes not numbers, near beyond far) are reported and see nothing.
TEST_F(CullingTest, BadInputIsReportedAndWritesNothing)
{
    logictest::ReportCapture report;
    Make(40, true);
    TestCamera& cam = AddCamera();
    for (unsigned i = 0; i < 40; ++i)
        mModels[i].mSphere = {{0, 0, 10.0f + i}, 1.0f};
    mObjects[3]->muiRenderGroup = 64;
    mObjects[4]->muiRenderGroup = 0xFFFFFFFFu;
    Cull();
    EXPECT_TRUE(report.Says("2 visible game object(s) of a render group outside 0-63")) << report.Text();
    EXPECT_EQ(Entry(0, mObjects[3]), nullptr);
    EXPECT_EQ(Entry(0, mObjects[4]), nullptr);
    EXPECT_EQ(mObjects[3]->muiInView, 1) << "still visible: logic sees it";
    EndFrame();
    mObjects[3]->muiRenderGroup = mObjects[4]->muiRenderGroup = 0;

    // A work memory that holds 10 entries: the rest are dropped, reported, and nothing passes its end.
    {
        std::vector<uint8_t> bytes(48 * 10 + 64, 0xA5);
        DTAlignedWorkMemory<1> small(bytes.data(), 48 * 10);
        DTAlignedWorkMemory<1>* saved = memory::gpWorkMemory;
        memory::gpWorkMemory = &small;
        Cull();
        EXPECT_TRUE(report.Says("the work memory is full: 30 visible game object(s) are not drawn"))
            << report.Text();
        uint32_t batched = 0;
        for (uint32_t g = 0; g < 64; ++g)
            batched += World().GetBatches()[0].GetRenderGroup(g).muiCount;
        EXPECT_EQ(batched, 10u);
        for (size_t i = 48 * 10; i < bytes.size(); ++i)
            ASSERT_EQ(bytes[i], 0xA5) << "byte " << i << " past the work memory was written";
        EndFrame();
        memory::gpWorkMemory = saved;
    }

    struct Degenerate
    {
        float w, h, n, f;
        const char* what;
    };
    const Degenerate cases[] = {
        {0.5f, 0.5f, 10.0f, 2.0f, "near beyond far"},
        {NAN, 0.5f, 1.0f, 100.0f, "a view window that is not a number"},
        {0.5f, 0.5f, 5.0f, 5.0f, "near and far equal"},
    };
    for (const Degenerate& d : cases)
    {
        logictest::ReportCapture again;
        cam.SetView(d.w, d.h, d.n, d.f);
        Cull();
        EXPECT_TRUE(again.Says("1 active camera(s) with a degenerate frustum")) << d.what << again.Text();
        for (GameObjectInstance* o : mObjects)
            EXPECT_EQ(o->muiInView, 0) << d.what;
        EXPECT_EQ(World().GetBatches()[0].GetRenderGroup(0).muiCount, 0u) << d.what;
        EndFrame();
        cam.SetView(0.5f, 0.5f, 1.0f, 100.0f);
        Cull();  // a good frustum again: the next bad one is reported anew
        EndFrame();
    }
    // A zero-sized view window is a frustum of its own: a sphere on the axis straddles, one off it is out.
    cam.SetView(0.0f, 0.0f, 1.0f, 100.0f);
    mModels[0].mSphere = {{0, 0, 10}, 0.5f};
    mModels[1].mSphere = {{5, 0, 10}, 0.5f};
    Cull();
    EXPECT_EQ(mObjects[0]->muiInView, 1);
    EXPECT_EQ(mObjects[1]->muiInView, 0);
    EndFrame();
}
}  // namespace
