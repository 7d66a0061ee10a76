// Environments: the octree walk per camera against a flat test of every region in double precision, the
// clipping flags of regions on and off the borders, the camera's list of environments, the checks of
// damaged records; environment clones: culling, fading and the two lists against a brute force, their
// sort, the render-list capacity and the sphere query.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGCamera.h"
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/HGStaticSurface.h"
#include "Engine/Libraries/H/Kernel/LogicModuleTestUtil.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/EngineControllerInterface.h"
#include "Engine/framework/Database/LightInstance.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/World/EnvCloneContainer.h"
#include "Engine/framework/World/Environment.h"
#include "Engine/framework/World/GameObjectWorld_testutil.h"
#include "Engine/framework/World/LightManager.h"
#include "Engine/framework/World/WorldFrame_testutil.h"
#include "Engine/framework/World/WorldManager.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Platform/GX/GX.h"
#include "Tools/LoadUnitBuilder/EnvironmentWriter.h"

namespace
{
using database::EnvCloneContainer;
using database::EnvCloneData;
using database::EnvCloneModel;
using database::EnvRegion;
using database::EnvRegionInFrustum;
using database::Environment;

// Random box regions over a square of side `extent`, some with clones of two models.
lub::EnvironmentDesc RandomLevel(unsigned seed, unsigned regions, float extent, unsigned clonesPerRegion)
{
    std::mt19937 rng(seed);
    auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    lub::EnvironmentDesc d;
    if (clonesPerRegion != 0)
    {
        // Three kinds of clone: model 0 is opaque and fades from 30, model 1 is translucent and
        // fades from 60, and model 2 is exempt from distance culling, so its fade distance of 5
        // must have no effect.
        d.mCloneModels.resize(3);
        d.mCloneModels[0].mFadeDistance = 30.0f;
        d.mCloneModels[1].mFadeDistance = 60.0f;
        d.mCloneModels[1].mFlags = EnvCloneModel::kTranslucent;
        d.mCloneModels[2].mFadeDistance = 5.0f;
        d.mCloneModels[2].mFlags = EnvCloneModel::kNoDistance;
    }
    for (unsigned i = 0; i < regions; ++i)
    {
        const float x = uniform(-extent, extent), y = uniform(-5, 5), z = uniform(-extent, extent);
        const float h = uniform(0.5f, 6.0f);
        const float lo[3] = {x - h, y - h, z - h}, hi[3] = {x + h, y + uniform(0.5f, 3.0f), z + h};
        lub::EnvRegionDesc r = lub::BoxRegion(lo, hi);
        for (unsigned c = 0; c < clonesPerRegion; ++c)
        {
            lub::EnvCloneDesc clone;
            // Model 2 is rarer than the other two: (i + c) % 3 == 2 is kept only where c is a
            // multiple of 4 and becomes model 0 otherwise. With six clones, region 0 gets models
            // 0, 1, 0, 0, 1, 0 and region 2 gets 2, 0, 1, 0, 0, 1.
            clone.mModel = (i + c) % 3 == 2 && c % 4 != 0 ? 0 : (i + c) % 3;
            clone.mMatrix[12] = uniform(lo[0], hi[0]);
            clone.mMatrix[13] = uniform(lo[1], hi[1]);
            clone.mMatrix[14] = uniform(lo[2], hi[2]);
            clone.mRadius = uniform(0.1f, 1.0f);
            r.mClones.push_back(clone);
        }
        d.mRegions.push_back(r);
    }
    return d;
}

std::vector<Environment*> LoadedEnvironments()
{
    std::vector<Environment*> out;
    // The lambda captures nothing so that it can pass as a plain callback; the vector travels
    // through the user pointer. Tests index the result, so they count on the database visiting
    // environments in the order the levels were added.
    database::DatabaseManager::GetInstance()->ForEachLoadedItem(
        UIDTYPE_ENVIRONMENT, [](void* item, void* user)
        { static_cast<std::vector<Environment*>*>(user)->push_back(static_cast<Environment*>(item)); },
        &out);
    return out;
}

// A world whose BASE holds the given environments.
class EnvWorld
{
public:
    // mLevels is filled before mWorld is created in the body, so the builder callback finds the
    // descriptions through this. baseSize is handed on to the world; tests with larger levels ask
    // for 6 MiB instead of 4.
    explicit EnvWorld(std::vector<lub::EnvironmentDesc> levels, unsigned long baseSize = 4u << 20)
        : mSeams(4u << 20), mLevels(std::move(levels))
    {
        mWorld.reset(new gotest::TestWorld(
            0, {}, 16,
            [this](lub::LoadUnitBuilder& base)
            {
                for (size_t i = 0; i < mLevels.size(); ++i)
                {
                    lub::AddEnvironment(base, "level" + std::to_string(i), mLevels[i]);
                }
            },
            baseSize));
        World().SetCameraSource(&mSource);
    }
    ~EnvWorld()
    {
        // The clone lists are linked through the clones themselves, which lie in the world's
        // environments, so the lists are emptied first. The camera source is detached and the
        // world destroyed while mSource and mCameras still exist.
        EnvCloneContainer::PostRender();
        World().SetCameraSource(nullptr);
        mWorld.reset();
    }
    world::WorldManager& World() { return *mWorld->mWorld; }
    wftest::TestCamera& AddCamera()
    {
        // Cameras are held by pointer so that a returned reference stays valid when the vector
        // grows; CloneTest keeps one for its whole life.
        mCameras.emplace_back(new wftest::TestCamera());
        mSource.mCameras.push_back(mCameras.back().get());
        return *mCameras.back();
    }
    void Cull() { World().PreRender(wftest::FrameWorld::kTimes); }
    void EndFrame()
    {
        EnvCloneContainer::PostRender();
        World().PostRender();
    }

    wftest::SeamScope mSeams;
    std::vector<lub::EnvironmentDesc> mLevels;
    std::unique_ptr<gotest::TestWorld> mWorld;
    wftest::TestCameraSource mSource;
    std::vector<std::unique_ptr<wftest::TestCamera>> mCameras;
};

// Turns a camera round to look along -z.
const float kBack = 3.14159265f;

// A camera at p looking along +z turned by yaw about y.
void PlaceCamera(wftest::TestCamera& camera, const DTVector3d& p, float yaw, float halfWidth, float farClip)
{
    // The vertical half extent is three quarters of the horizontal one, which the pixel test
    // relies on. The frustum depends on both the view and the placement, so it is updated after
    // them.
    camera.SetView(halfWidth, halfWidth * 0.75f, 0.5f, farClip);
    camera.Place(wftest::Placement({0, 1, 0}, yaw, p));
    camera.UpdateFrustum();
}

struct Expected
{
    bool mbListed;
    // 0 when the sphere lies inside all six frustum planes; otherwise 0x8000 plus, from bit 8 up,
    // one bit for each straddled plane whose guard-band counterpart the box crosses.
    uint16_t muiFlags;
    bool mbAmbiguous;  // within rounding of a plane: the walk may answer either way
};

// What a flat test of the region against the camera's planes says, in double precision.
Expected FlatTest(const EnvRegion& r, const world::CullingCamera& camera)
{
    const EGFrustum& f = camera.GetWorldFrustum();
    const EGFrustum& g = camera.GetWorldGuardBand();
    Expected e = {true, 0, false};
    uint32_t straddled = 0;
    // Grows with the sphere, as rounding in single precision does: a radius of 3 gives 0.004.
    const double tolerance = 1e-3 * (1.0 + r.mSphere.mfRadius);
    for (uint32_t k = 0; k < 6; ++k)
    {
        const EGPlane& p = f.mPlanes[k];
        const double d = double(p.mNormal.x) * r.mSphere.mCenter.x + double(p.mNormal.y) * r.mSphere.mCenter.y +
                         double(p.mNormal.z) * r.mSphere.mCenter.z - p.mfDistance;
        // Plane normals point outwards, so d is positive outside. The ambiguity adds up over the
        // planes and is returned with each verdict, since the walk may round differently at a
        // plane tested before the deciding one.
        e.mbAmbiguous = e.mbAmbiguous || std::fabs(std::fabs(d) - r.mSphere.mfRadius) < tolerance;
        if (d > r.mSphere.mfRadius)
        {
            return {false, 0, e.mbAmbiguous};
        }
        // The plane is straddled when d lies within the radius on either side: with radius 3, d =
        // -2 sets the bit and d = -5, wholly inside, does not. A d above the radius has already
        // returned.
        straddled |= d >= -r.mSphere.mfRadius ? 1u << k : 0u;
    }
    if (straddled == 0)
    {
        return e;
    }
    uint32_t guard = 0;
    for (uint32_t k = 0; k < 6; ++k)
    {
        if ((straddled & (1u << k)) == 0)
        {
            continue;
        }
        const EGPlane& p = g.mPlanes[k];
        double lo = 0, hi = 0;  // the box's least and greatest n.x - d over its corners
        for (int c = 0; c < 8; ++c)
        {
            // The three bits of c pick the minimum or maximum on each axis: c = 5 is greatest x,
            // least y, greatest z.
            const double x = (c & 1) ? r.mBox.mMax.x : r.mBox.mMin.x, y = (c & 2) ? r.mBox.mMax.y : r.mBox.mMin.y,
                         z = (c & 4) ? r.mBox.mMax.z : r.mBox.mMin.z;
            const double v = p.mNormal.x * x + p.mNormal.y * y + p.mNormal.z * z - p.mfDistance;
            lo = c == 0 ? v : std::min(lo, v);
            hi = c == 0 ? v : std::max(hi, v);
        }
        e.mbAmbiguous = e.mbAmbiguous || std::fabs(lo) < 1e-3 || std::fabs(hi) < 1e-3;
        // When even the least corner is outside, the whole box is, so the region is dropped
        // although its sphere touched the frustum. If only the greatest value is positive, the box
        // crosses the plane and its bit is set below.
        if (lo > 0)
        {
            return {false, 0, e.mbAmbiguous};
        }
        guard |= hi > 0 ? 1u << k : 0u;
    }
    // Planes 0 and 3 crossed give guard 0x09 and flags 0x8900. A region that straddles the frustum
    // but stays within the guard band has 0x8000 alone. Six planes reach no higher than bit 13, so
    // they cannot touch the top bit.
    e.muiFlags = uint16_t((guard << 8) | 0x8000);
    return e;
}

// The leaves in the order of the node array (the builder lays the octree out level by level).
std::vector<EnvRegion*> LeavesInNodeOrder(const Environment& env)
{
    std::vector<EnvRegion*> out;
    // Starts at 1 because the root is never a leaf: the item check refuses such a record. Empty
    // leaves have no region to return.
    for (uint32_t i = 1; i < env.GetNodeCount(); ++i)
    {
        const database::EnvOctreeNode* n = env.GetNode(i);
        if (n->IsLeaf() && !n->IsEmptyLeaf())
        {
            out.push_back(n->GetRegion());
        }
    }
    return out;
}

std::vector<EnvRegion*> Listed(const EnvRegionInFrustum* list)
{
    std::vector<EnvRegion*> out;
    // The list carries no length; the entry with a null region ends it, so a list without that
    // entry would be read past its end.
    for (; list->mpRegion != nullptr; ++list)
    {
        out.push_back(list->mpRegion);
    }
    return out;
}

TEST(EnvironmentWalkTest, TheWalkListsWhatAFlatTestOfEveryRegionSeesInLevelOrder)
{
    EnvWorld w({RandomLevel(11, 3000, 200.0f, 0), RandomLevel(12, 700, 60.0f, 0)}, 6u << 20);
    const std::vector<Environment*> envs = LoadedEnvironments();
    ASSERT_EQ(envs.size(), 2u);
    wftest::TestCamera& camera = w.AddCamera();
    std::mt19937 rng(3);
    auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    size_t listedTotal = 0, straddlingTotal = 0;
    for (int view = 0; view < 12; ++view)
    {
        PlaceCamera(camera, {uniform(-150, 150), uniform(-3, 8), uniform(-150, 150)}, uniform(0, 6.283f),
                    uniform(0.3f, 1.2f), uniform(40, 300));
        for (const Environment* env : envs)
        {
            std::vector<EnvRegionInFrustum> out(env->GetNodeCount(), {nullptr, nullptr});
            const EnvRegionInFrustum* end = env->FindAllRegionsInFrustum(camera, nullptr, out.data());
            ASSERT_LE(size_t(end - out.data()), out.size());
            ASSERT_EQ(end[-1].mpRegion, nullptr) << "the list ends with the end entry";
            std::vector<EnvRegion*> got = Listed(out.data());
            std::vector<EnvRegion*> want;
            for (EnvRegion* r : LeavesInNodeOrder(*env))
            {
                const Expected e = FlatTest(*r, camera);
                const bool listed = std::find(got.begin(), got.end(), r) != got.end();
                if (e.mbAmbiguous)
                {
                    // An ambiguous region is accepted either way, but if listed it goes into want
                    // at its node position, so the order check below still covers it.
                    if (listed)
                    {
                        want.push_back(r);
                    }
                    continue;
                }
                ASSERT_EQ(listed, e.mbListed) << "view " << view << " region " << (r - env->GetRegion(0));
                if (e.mbListed)
                {
                    want.push_back(r);
                    // muiFlags lives in the region itself and is written by the walk, so it is
                    // compared before the next view walks the same environment.
                    EXPECT_EQ(r->mRenderData.muiFlags, e.muiFlags) << "view " << view;
                    straddlingTotal += e.muiFlags != 0;
                }
            }
            EXPECT_EQ(got, want) << "regions are listed level by level, in child order";
            listedTotal += got.size();
        }
    }
    EXPECT_GT(listedTotal, 500u) << "the views see a good share of the level";
    EXPECT_GT(straddlingTotal, 50u) << "and many regions across their borders";
}

TEST(EnvironmentWalkTest, EveryRegionSkipsEmptyLeavesAndTheCompilerKeepsOnlyEnvironmentsWithRegions)
{
    lub::EnvironmentDesc skipped = RandomLevel(21, 40, 20.0f, 0);
    skipped.mRootFlags = database::EnvOctreeNode::kSkipEnvironment;
    lub::EnvironmentDesc far = RandomLevel(22, 30, 10.0f, 0);
    for (lub::EnvRegionDesc& r : far.mRegions)
    {
        // Sphere and box move together by 5000, so each region stays consistent and the whole
        // environment lies far beyond the far clip of 200 used here.
        r.mSphere[0] += 5000.0f, r.mBoxMin[0] += 5000.0f, r.mBoxMax[0] += 5000.0f;
    }
    EnvWorld w({RandomLevel(23, 50, 20.0f, 0), skipped, far});
    const std::vector<Environment*> envs = LoadedEnvironments();
    ASSERT_EQ(envs.size(), 3u);
    for (const Environment* env : envs)
    {
        std::vector<EnvRegionInFrustum> out(env->GetNodeCount());
        // FindAllRegions pays no heed to the frustum or to the root's skip flag: the skipped
        // environment yields its full list here, and is left out only when the world gathers
        // environments for a camera.
        const EnvRegionInFrustum* end = env->FindAllRegions(nullptr, out.data());
        EXPECT_EQ(Listed(out.data()), LeavesInNodeOrder(*env));
        EXPECT_EQ(size_t(end - out.data()), env->GetRegionCount() + 1) << "every region once, then the end";
        EXPECT_LT(env->GetRegionCount() + 1, env->GetNodeCount()) << "the octree has empty leaves";
    }
    wftest::TestCamera& camera = w.AddCamera();
    PlaceCamera(camera, {0, 2, 60}, kBack, 1.0f, 200.0f);
    w.Cull();
    ASSERT_TRUE(w.World().PrepareRender(camera));
    std::vector<const Environment*> inView;
    for (const world::EnvInView* e = camera.mpEnvRegionsInView; e != nullptr; e = e->mpNext)
    {
        inView.push_back(e->mpEnvironment);
        EXPECT_NE(e->mpRegions[0].mpRegion, nullptr);
    }
    EXPECT_EQ(inView, std::vector<const Environment*>{envs[0]})
        << "the skipped environment and the one without a region in view leave no entry";
    // Mode 2 lists environments without regard to the view: the one 5000 units away appears, while
    // the one flagged to be skipped still does not.
    w.World().CompileEnvironments(camera, 2);
    inView.clear();
    for (const world::EnvInView* e = camera.mpEnvRegionsInView; e != nullptr; e = e->mpNext)
    {
        inView.push_back(e->mpEnvironment);
    }
    EXPECT_EQ(inView, (std::vector<const Environment*>{envs[2], envs[0]})) << "reverse visiting order";
    w.EndFrame();
    EXPECT_EQ(camera.mpEnvRegionsInView, nullptr) << "the list goes with the frame's work memory";

    // A camera that was not active when the world culled: prepared only as far as its frustum; the
    // reduced preparation needs no batch and lists its environments.
    wftest::TestCamera& late = *new wftest::TestCamera();
    std::unique_ptr<wftest::TestCamera> owned(&late);
    late.SetView(1.0f, 0.75f, 0.5f, 200.0f);
    late.Place(wftest::Placement({0, 1, 0}, kBack, {0, 2, 60}));
    w.Cull();
    EXPECT_FALSE(w.World().PrepareRender(late));
    EXPECT_EQ(late.mpEnvRegionsInView, nullptr);
    EXPECT_EQ(late.GetWorldMatrix().m[3][2], 60.0f) << "its frustum and world matrix are current";
    w.World().PrepareObjectRender(late);
    ASSERT_NE(late.mpEnvRegionsInView, nullptr);
    EXPECT_EQ(late.mpEnvRegionsInView->mpEnvironment, envs[0]);
    // The entries lie in the frame's work memory, which EndFrame gives back, so the pointer is
    // dropped first.
    late.mpEnvRegionsInView = nullptr;
    w.EndFrame();
}

TEST(EnvironmentWalkTest, RegionsInTheMiddleOnTheBorderAndOutsideTheGuardBand)
{
    // A camera at the origin looking along +z with a 90-degree view: regions straight ahead, across a
    // side plane, and beyond the guard band on that side.
    lub::EnvironmentDesc d;
    // At a depth of 20 the 90-degree view reaches x = 20 on each side. The first box spans -1 to
    // 1, the second 18 to 22 across that border, and the third starts at 200. In height they stay
    // within 1 of the axis, far from the upper and lower planes.
    const float mid[2][3] = {{-1, -1, 19}, {1, 1, 21}};
    const float border[2][3] = {{18, -1, 19}, {22, 1, 21}};
    const float beyond[2][3] = {{200, -1, 19}, {204, 1, 21}};
    d.mRegions = {lub::BoxRegion(mid[0], mid[1]), lub::BoxRegion(border[0], border[1]),
                  lub::BoxRegion(beyond[0], beyond[1])};
    EnvWorld w({d});
    const Environment* env = LoadedEnvironments().at(0);
    wftest::TestCamera& camera = w.AddCamera();
    PlaceCamera(camera, {0, 0, 0}, 0.0f, 1.0f, 100.0f);
    std::vector<EnvRegionInFrustum> out(env->GetNodeCount());
    env->FindAllRegionsInFrustum(camera, nullptr, out.data());
    const std::vector<EnvRegion*> got = Listed(out.data());
    // Finds a region by the least x of its box, which differs among the three, so the test does
    // not depend on the order in which the builder stores them. Exact comparison works because the
    // coordinates are small whole numbers. The cast gives both returns of the lambda one type.
    auto region = [&](const float (&box)[2][3])
    {
        for (uint32_t i = 0; i < env->GetRegionCount(); ++i)
        {
            if (env->GetRegion(i)->mBox.mMin.x == box[0][0])
            {
                return env->GetRegion(i);
            }
        }
        return static_cast<EnvRegion*>(nullptr);
    };
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(std::find(got.begin(), got.end(), region(mid)), got.end());
    EXPECT_EQ(region(mid)->mRenderData.muiFlags, 0);
    // Only the high byte, which holds the clipping bits, is compared; the low byte can carry other
    // flags such as the lit bit 0x4.
    EXPECT_EQ(FlatTest(*region(border), camera).muiFlags & 0xFF00, region(border)->mRenderData.muiFlags & 0xFF00);
    EXPECT_EQ(region(border)->mRenderData.muiFlags & 0x8000, 0x8000);
    EXPECT_EQ(std::find(got.begin(), got.end(), region(beyond)), got.end()) << "outside the guard band";
}

// The frame counter the light stamps read.
struct Frames : database::EngineControllerInterface
{
    void GetLoadUnitPaths(const char*, const char*, char*, char*, char*, char*, char*, char*, bool) const override
    {
    }
    bool GetLoadUnitSizes(const char*, const char*, unsigned long*, unsigned long*, unsigned long*, unsigned long*,
                          unsigned long*) const override
    {
        return false;
    }
    bool IsResettingOrQuitting() const override { return false; }
    uint32_t GetFrameCounter() const override { return muiFrame; }
    uint32_t muiFrame = 1;
};

TEST(EnvironmentLightTest, RegionLightMasksFollowTheEnvironmentLightsAndNoDestroyedOne)
{
    lub::EnvironmentDesc d;
    const float nearLight[2][3] = {{-2, -1, 18}, {2, 1, 22}}, farOff[2][3] = {{-10, -1, 38}, {-6, 1, 42}};
    // The lamp stands at (0, 2, 20) with radius 4. The first region's centre (0, 0, 20) is 2 away;
    // the second's, (-8, 0, 40), is sqrt(64 + 4 + 400) = 21.6 away, far out of reach.
    d.mRegions = {lub::BoxRegion(nearLight[0], nearLight[1]), lub::BoxRegion(farOff[0], farOff[1])};
    EnvWorld w({d});
    const Environment* env = LoadedEnvironments().at(0);
    EnvRegion& lit = *env->GetRegion(0);
    EnvRegion& dark = *env->GetRegion(1);
    Frames frames;
    // The controller is global and frames is local, so the former one is put back before the
    // function ends.
    const database::EngineControllerInterface* saved = database::DatabaseManager::GetEngineController();
    database::DatabaseManager::SetEngineController(&frames);
    world::LightManager& lights = *gpoEFLightMgr;
    database::LightInstance* lamp = lights.CreateInstance(nullptr, HGLight_BC::kPoint, false);
    ASSERT_NE(lamp, nullptr);
    DTMatrix& m = lamp->GetTransfo()->GetLMatrix();
    m.m[3][0] = 0, m.m[3][1] = 2, m.m[3][2] = 20;
    lamp->GetTransfo()->SetDirty();
    lamp->SetRadius(4.0f);
    lamp->SetLightFlags(database::LightInstance::kFlagEnvironment);
    wftest::TestCamera& camera = w.AddCamera();
    PlaceCamera(camera, {0, 0, 0}, 0.0f, 1.0f, 100.0f);
    auto frame = [&](uint32_t n)
    {
        // The counter is set before culling so that the frame's stamps see the new number. The
        // frame is left open: the caller reads the regions and then calls EndFrame.
        frames.muiFrame = n;
        w.Cull();
        EXPECT_TRUE(w.World().PrepareRender(camera));
        EXPECT_EQ(Listed(camera.mpEnvRegionsInView->mpRegions).size(), 2u);
    };
    frame(2);
    ASSERT_EQ(lights.GetEnvLightCount(), 1u);
    // The mask is compared with the light manager's own answer for the sphere; the check for
    // non-zero below keeps two empty masks from passing as a match.
    EXPECT_EQ(lit.mRenderData.muiLightMask, lights.GetLightMask(lit.mSphere, 0x10, 0, false, false));
    EXPECT_NE(lit.mRenderData.muiLightMask, 0) << "the lamp over it";
    EXPECT_EQ(lit.mRenderData.muiFlags & 0x4, 0x4) << "a lit region";
    EXPECT_EQ(dark.mRenderData.muiLightMask, 0);
    EXPECT_EQ(dark.mRenderData.muiFlags & 0x4, 0);
    w.EndFrame();
    // The same lights: the masks are kept, not computed again.
    lit.mRenderData.muiLightMask = 0x4000;
    frame(3);
    EXPECT_EQ(lit.mRenderData.muiLightMask, 0x4000);
    w.EndFrame();
    lit.mRenderData.muiLightMask = lights.GetLightMask(lit.mSphere, 0x10, 0, false, false);
    // The lamp destroyed: the next preparation computes the masks again; none names it.
    lamp->Destroy();
    frame(4);
    EXPECT_EQ(lights.GetEnvLightCount(), 0u);
    EXPECT_EQ(lit.mRenderData.muiLightMask, 0);
    EXPECT_EQ(lit.mRenderData.muiFlags & 0x4, 0);
    w.EndFrame();
    database::DatabaseManager::SetEngineController(saved);
}

// Damaged records, each refused by the check with its reason before anything is built.
TEST(EnvironmentCheckTest, DamagedRecordsAreRefusedWithAReason)
{
    lub::LoadUnitBuilder lu("ENV", 3);
    lub::EnvironmentDesc d = RandomLevel(31, 20, 20.0f, 3);
    lub::Item& item = lub::AddEnvironment(lu, "level", d);
    const std::vector<uint8_t> good = item.Bytes();
    // The undamaged record passes first, so each refusal below is due to the one word changed.
    ASSERT_EQ(Environment::CheckLipItem(good.data(), good.size()), nullptr);
    // The stored item is not relocated yet: its links are offsets from the item's start, which is
    // why they can index into good. memcpy reads them without demanding alignment.
    auto word = [&good](uint32_t at)
    {
        uint32_t w;
        std::memcpy(&w, good.data() + at, 4);
        return w;
    };
    // Places in the stored record: the node count is at 0x40, the node array's offset at 0x4C, the
    // regions' at 0x90, the static surface container's at 0x94 and the clone container's at 0x98.
    // A change to the record's layout has to be followed here.
    const uint32_t nodes = word(0x4C), regions = word(0x90), clones = word(0x98);
    // The first inner node below the root and the first non-empty leaf.
    uint32_t inner = 0, leaf = 0;
    for (uint32_t i = 1; i < word(0x40) && (inner == 0 || leaf == 0); ++i)
    {
        // A node takes 48 bytes, with its flags in the low half of the word at 0x28 and its link
        // at 0x2C. Bit 0 marks a leaf, and the value 1 exactly a leaf with a region. The link of
        // an inner node leads to its children, that of a leaf to its region.
        const uint32_t flags = word(nodes + i * 48 + 0x28) & 0xFFFF;
        if ((flags & 1) == 0 && inner == 0)
            inner = i;
        if (flags == 1 && leaf == 0)
            leaf = i;
    }
    ASSERT_NE(inner, 0u);
    ASSERT_NE(leaf, 0u);
    struct Damage
    {
        const char* mName;
        uint32_t mAt;
        uint32_t mValue;
        const char* mReason;
    };
    // Several values sit just past a limit. A node array at good.size() - 48 starts inside the
    // image but has room for a single node; regions + 20 * 80 is the first byte after the 20
    // regions of 80 bytes. 0x10000000 nodes of 48 bytes make 0x300000000 bytes, which wraps to 0
    // in 32 bits, so this case catches a size computed too narrowly. A link to nodes + 48 leads
    // back to the root's first child, and one with + 50 lands two bytes into a node.
    const Damage damages[] = {
        {"node array past the image", 0x4C, uint32_t(good.size()) - 48, "octree lies outside"},
        {"node count past the image", 0x40, 0x10000000, "octree lies outside"},
        {"root links to itself", nodes + 0x2C, nodes, "links loop"},
        {"inner node links back to the root's children", nodes + inner * 48 + 0x2C, nodes + 48, "links loop"},
        {"link between two nodes", nodes + inner * 48 + 0x2C, nodes + inner * 48 + 50, "outside its node array"},
        {"root is a leaf", nodes + 0x28, 1, "root is a leaf"},
        {"leaf names no region", nodes + leaf * 48 + 0x2C, regions + 7, "names no region"},
        {"leaf names a region past the array", nodes + leaf * 48 + 0x2C, regions + 20 * 80, "names no region"},
        {"region array past the image", 0x90, uint32_t(good.size()) - 8, "regions lie outside"},
        {"region surface not the container's", regions + 0x30, regions, "none of its container's"},
        {"region groups not the container's", regions + 0x2C, regions, "not its clone container's"},
        {"clone container past the image", 0x98, uint32_t(good.size()) - 4, "clone container lies outside"},
        {"clone array past the image", clones + 0x14, uint32_t(good.size()) - 96, "clone tables lie outside"},
        {"clone group's clones past its array", word(clones + 0x18) + 4, 1000, "clones are not its container's"},
        {"clone group's model not in the table", word(clones + 0x18), regions, "outside its container's model table"},
        {"clone model drawn with a foreign surface", word(word(clones + 8)) + 8, regions,
         "surface that is no model's own"},
        {"static container past the image", 0x94, uint32_t(good.size()) - 16, "static surface container lies"},
    };
    for (const Damage& damage : damages)
    {
        std::vector<uint8_t> bad = good;
        std::memcpy(bad.data() + damage.mAt, &damage.mValue, 4);
        const char* why = Environment::CheckLipItem(bad.data(), bad.size());
        ASSERT_NE(why, nullptr) << damage.mName;
        // Matching the text shows that the intended check refused the record, and not another one
        // that happened to trip earlier.
        EXPECT_NE(std::string(why).find(damage.mReason), std::string::npos) << damage.mName << ": " << why;
    }
    // A node parented twice: two inner nodes sharing their children.
    std::vector<uint32_t> inners;
    for (uint32_t i = 1; i < word(0x40); ++i)
    {
        if ((word(nodes + i * 48 + 0x28) & 1) == 0)
            inners.push_back(i);
    }
    if (inners.size() >= 2)
    {
        // The second inner node takes over the first one's children. If it is itself one of those
        // children, or lies below them, the link closes a loop; otherwise the children have two
        // parents. The builder's layout decides which, so either reason is accepted.
        std::vector<uint8_t> bad = good;
        const uint32_t link = word(nodes + inners[0] * 48 + 0x2C);
        std::memcpy(bad.data() + nodes + inners[1] * 48 + 0x2C, &link, 4);
        const char* why = Environment::CheckLipItem(bad.data(), bad.size());
        ASSERT_NE(why, nullptr);
        EXPECT_TRUE(std::string(why).find("two nodes") != std::string::npos ||
                    std::string(why).find("loop") != std::string::npos)
            << why;
    }
    // 100 bytes end before the offsets at 0x90 to 0x98, so the check must refuse on size before it
    // reads them.
    EXPECT_NE(Environment::CheckLipItem(good.data(), 100), nullptr) << "a record cut short";
}

// Through the load's own check of a whole image: a damaged environment refuses the load unit, with the
// reason, before any item is built. The level has static surfaces and clones, whose parts construction
// rewrites in place: none may lie over the record or over another part.
TEST(EnvironmentCheckTest, AnImageWithADamagedEnvironmentIsRefusedBeforeConstruction)
{
    database::RegisterEnvironmentTypes();
    using Word = uint32_t (*)(const std::vector<uint8_t>&, uint32_t);
    // Static, so the lambdas in the table can use it without a capture; only lambdas without
    // captures convert to the function pointers of Case.
    static const Word word = [](const std::vector<uint8_t>& b, uint32_t at)
    {
        uint32_t w;
        std::memcpy(&w, b.data() + at, 4);
        return w;
    };
    // The own surface of the first clone model.
    using Offset = uint32_t (*)(const std::vector<uint8_t>&);
    // The path runs from the clone container at 0x98 to its model table at + 8, to the first
    // model, to that model's own surface at + 4. The model's next word, at + 8, is the surface it
    // is drawn with.
    static const Offset cloneSurface = [](const std::vector<uint8_t>& b)
    { return word(b, word(b, word(b, word(b, 0x98) + 8)) + 4); };
    struct Case
    {
        const char* mWhat;
        // The word to write and where (from the item's start); null for the sound level.
        uint32_t (*mAt)(const std::vector<uint8_t>&);
        uint32_t (*mValue)(const std::vector<uint8_t>&);
        const char* mReason;
    };
    // The static paths start at the container's offset (0x94), whose word at + 20 leads to the
    // table of surfaces. In a surface, + 8 leads to the mesh array and + 12 to the render-list
    // offsets; a clone model's surface has its materials at + 40. The values 0 and 0x40 point into
    // the environment's own record at the start of the item. Copying one surface's mesh offset
    // into another would have construction relocate the same words twice. The sound level comes
    // first, to show that the setup itself passes.
    const Case cases[] = {
        {"a sound level", nullptr, nullptr, nullptr},
        {"the root its own child", [](const std::vector<uint8_t>& b) { return word(b, 0x4C) + 0x2C; },
         [](const std::vector<uint8_t>& b) { return word(b, 0x4C); }, "links loop"},
        {"a surface's render-list offsets over the record",
         [](const std::vector<uint8_t>& b) { return word(b, word(b, word(b, 0x94) + 20)) + 12; },
         [](const std::vector<uint8_t>&) { return 0x40u; }, "over its own record"},
        {"two surfaces on one mesh array",
         [](const std::vector<uint8_t>& b) { return word(b, word(b, word(b, 0x94) + 20) + 4) + 8; },
         [](const std::vector<uint8_t>& b) { return word(b, word(b, word(b, word(b, 0x94) + 20)) + 8); },
         "share one part"},
        // A clone model's surface relocates its mesh words and loads its materials where they lie.
        {"a clone model's meshes over the record", [](const std::vector<uint8_t>& b) { return cloneSurface(b) + 8; },
         [](const std::vector<uint8_t>&) { return 0u; }, "over its own record"},
        {"a clone model's materials over the record",
         [](const std::vector<uint8_t>& b) { return cloneSurface(b) + 40; },
         [](const std::vector<uint8_t>&) { return 0x40u; }, "over its own record"},
        {"a clone model's meshes on a static surface's",
         [](const std::vector<uint8_t>& b) { return cloneSurface(b) + 8; },
         [](const std::vector<uint8_t>& b) { return word(b, word(b, word(b, word(b, 0x94) + 20)) + 8); },
         "share one part"},
    };
    for (const Case& c : cases)
    {
        // Built anew for each case, because the damage is written into the builder's own item
        // before the image is made from it.
        lub::LoadUnitBuilder lu("ENV", 3);
        lu.AddSoundRefCounter("ENV");
        lub::EnvironmentDesc level = RandomLevel(51, 30, 20.0f, 2);
        level.mSurfaces.mMaterials.resize(1);
        const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
        level.mSurfaces.mSurfaces = {{lub::ColouredBoxMesh(lo, hi, 0xF00000FFu, 0)},
                                     {lub::ColouredBoxMesh(lo, hi, 0x00F000FFu, 0)}};
        level.mRegions[0].mOpaque = 0;
        level.mRegions[1].mOpaque = 1;
        level.mCloneModels[0].mSurface.mMaterials.resize(1);
        level.mCloneModels[0].mSurface.mMeshes = {lub::ColouredBoxMesh(lo, hi, 0x0000F0FFu, 0)};
        lub::Item& item = lub::AddEnvironment(lu, "level", level);
        if (c.mAt != nullptr)
        {
            // Both are computed before the write, since the changed word may be part of the path
            // that leads to them.
            const uint32_t at = c.mAt(item.Bytes()), value = c.mValue(item.Bytes());
            std::memcpy(item.Bytes().data() + at, &value, 4);
        }
        std::vector<uint8_t> image = lu.BuildImage(lub::kGeneralImage);
        const char* why = database::CheckItemExtents(*reinterpret_cast<const lip::LoadUnit*>(image.data()),
                                                     image.size());
        if (c.mReason == nullptr)
        {
            EXPECT_EQ(why, nullptr) << c.mWhat << ": " << why;
        }
        else
        {
            ASSERT_NE(why, nullptr) << c.mWhat;
            EXPECT_NE(std::string(why).find(c.mReason), std::string::npos) << c.mWhat << ": " << why;
        }
    }
}

// --- clones ---

struct CloneExpect
{
    const EnvCloneData* mpClone;
    float mfAlpha;
    bool mbClip;
    bool mbTranslucent;
};

// The lists a brute force makes of the listed regions' clones: each clone's distance, fade and sphere
// against all six planes of the frustum and the guard band, in double precision.
void BruteForceClones(const world::CullingCamera& camera, const std::vector<EnvRegion*>& regions,
                      std::vector<CloneExpect>& opaque, std::vector<CloneExpect>& translucent, bool& ambiguous)
{
    const DTMatrix& m = camera.GetWorldMatrix();
    const double px = m.m[3][0], py = m.m[3][1], pz = m.m[3][2];
    const double k = EnvCloneModel::GetGlobalCullDistanceFactor();
    // Returns 0 for outside some plane, 1 for inside all, 2 for crossing at least one. With radius
    // 0.5, d = 0.6 gives 0, d = -0.3 gives 2 and d = -0.7 leaves 1. A single distance within
    // rounding of a limit marks the whole view ambiguous, since one clone more or less shifts the
    // rest of the list.
    auto side = [&](const EGFrustum& f, const EnvCloneData& c) -> int
    {
        int result = 1;
        for (const EGPlane& p : f.mPlanes)
        {
            const double d = double(p.mNormal.x) * c.mCenter.x + double(p.mNormal.y) * c.mCenter.y +
                             double(p.mNormal.z) * c.mCenter.z - p.mfDistance;
            ambiguous = ambiguous || std::fabs(std::fabs(d) - c.mfRadius) < 1e-3;
            if (d > c.mfRadius)
                return 0;
            if (d >= -c.mfRadius)
                result = 2;
        }
        return result;
    };
    for (const EnvRegion* r : regions)
    {
        for (uint32_t g = 0; g < r->muiCloneGroupCount; ++g)
        {
            const database::EnvCloneGroup& group = r->mpCloneGroups[g];
            const EnvCloneModel& model = *group.mpModel;
            for (uint32_t c = 0; c < group.muiCloneCount; ++c)
            {
                const EnvCloneData& clone = group.mpClones[c];
                const double dx = clone.mCenter.x - px, dy = clone.mCenter.y - py, dz = clone.mCenter.z - pz;
                const double dist = std::sqrt(dx * dx + dy * dy + dz * dz);
                double alpha = 1.0;
                if ((model.muiFlags & EnvCloneModel::kNoDistance) == 0)
                {
                    // A clone fades over the last 10 units, scaled by k as the fade distance is.
                    // With fade distance 30 and k = 1 it is culled at 40 and has alpha 0.5 at 35;
                    // with k = 2 the range is 60 to 80 and alpha 0.5 falls at 70.
                    const double fade = model.mfFadeDistance * k, cull = (model.mfFadeDistance + 10.0) * k;
                    ambiguous = ambiguous || std::fabs(dist - cull) < 1e-3 || std::fabs(dist - fade) < 1e-3;
                    if (dist >= cull)
                        continue;
                    if (EnvCloneModel::GetGlobalFadingEnabled() && dist > fade)
                        alpha = 1.0 - (dist - fade) / (10.0 * k);
                }
                const int inFrustum = side(camera.GetWorldFrustum(), clone);
                if (inFrustum == 0)
                    continue;
                // A sphere inside the frustum counts as inside the guard band and needs no
                // clipping; only one that crosses the frustum is tested again.
                const int inGuard = inFrustum == 2 ? side(camera.GetWorldGuardBand(), clone) : 1;
                if (inGuard == 0)
                    continue;
                const bool translucentModel = (model.muiFlags & EnvCloneModel::kTranslucent) != 0;
                const CloneExpect e = {&clone, float(alpha), inGuard == 2, translucentModel || alpha < 1.0};
                // An opaque model's clone moves to the translucent list as soon as its alpha drops
                // below 1, because it has to be blended from then on.
                if (!translucentModel && alpha >= 1.0)
                    opaque.push_back(e);
                else if (alpha > 0.0)
                    translucent.push_back(e);
            }
        }
    }
}

// The list's clones in link order; a ring shows as one clone more than the sort table holds.
std::vector<const EnvCloneData*> ListOf(const database::EnvCloneList& list)
{
    std::vector<const EnvCloneData*> out;
    for (const EnvCloneData* c = list.mpFirst; c != nullptr && out.size() <= EnvCloneContainer::GetSortCapacity();
         c = c->mpNext)
    {
        out.push_back(c);
    }
    return out;
}

class CloneTest : public ::testing::Test
{
protected:
    CloneTest() : mWorld({RandomLevel(41, 400, 80.0f, 6)}, 6u << 20), mCamera(mWorld.AddCamera())
    {
        mEnv = LoadedEnvironments().at(0);
        // Unsorted lists keep the order in which regions, groups and clones are visited, which the
        // brute force reproduces entry by entry.
        mWorld.World().EnableCloneSorting(0, 0);
    }
    ~CloneTest() override
    {
        // The cull distance factor and the fading switch are static, so a value left by one test
        // would carry over into the next.
        EnvCloneModel::SetGlobalCullDistanceFactor(1.0f);
        EnvCloneModel::SetGlobalFadingEnabled(true);
        mWorld.World().EnableCloneSorting(0, 1);
    }
    // Prepares the camera and checks the lists against the brute force; returns the listed clone count.
    size_t CheckView(const DTVector3d& p, float yaw)
    {
        PlaceCamera(mCamera, p, yaw, 1.0f, 400.0f);
        mWorld.Cull();
        EXPECT_TRUE(mWorld.World().PrepareRender(mCamera));
        std::vector<EnvRegion*> regions;
        // Starts from the regions the walk listed, so this checks the clone culling alone; the
        // region walk has its own tests.
        for (const world::EnvInView* e = mCamera.mpEnvRegionsInView; e != nullptr; e = e->mpNext)
        {
            for (EnvRegion* r : Listed(e->mpRegions))
                regions.push_back(r);
        }
        std::vector<CloneExpect> opaque, translucent;
        bool ambiguous = false;
        BruteForceClones(mCamera, regions, opaque, translucent, ambiguous);
        const std::vector<const EnvCloneData*> gotOpaque = ListOf(EnvCloneContainer::GetOpaqueList());
        const std::vector<const EnvCloneData*> gotTranslucent = ListOf(EnvCloneContainer::GetTranslucentList());
        EXPECT_EQ(EnvCloneContainer::GetOpaqueList().muiCount, gotOpaque.size());
        EXPECT_EQ(EnvCloneContainer::GetTranslucentList().muiCount, gotTranslucent.size());
        // An ambiguous view still has its list counts checked but is not compared clone by clone;
        // mChecked lets tests require that enough views were.
        if (!ambiguous)
        {
            ++mChecked;
            // ASSERT_EQ returns from the lambda only, so a wrong size in the opaque list does not
            // stop the translucent check, yet the loop never indexes past the shorter of the two.
            auto check = [](const std::vector<CloneExpect>& want, const std::vector<const EnvCloneData*>& got)
            {
                ASSERT_EQ(got.size(), want.size());
                for (size_t i = 0; i < got.size(); ++i)
                {
                    ASSERT_EQ(got[i], want[i].mpClone) << i << ": regions in list order, groups and clones in order";
                    EXPECT_NEAR(got[i]->mfAlpha, want[i].mfAlpha, 1e-4);
                    EXPECT_EQ(got[i]->mucNeedsClipping != 0, want[i].mbClip) << i;
                }
            };
            check(opaque, gotOpaque);
            check(translucent, gotTranslucent);
        }
        const size_t listed = gotOpaque.size() + gotTranslucent.size();
        mWorld.EndFrame();
        return listed;
    }

    // Culls, prepares the camera and takes both lists, each with more than ten clones.
    void PrepareAndList(std::vector<const EnvCloneData*>& opaque, std::vector<const EnvCloneData*>& translucent)
    {
        mWorld.Cull();
        ASSERT_TRUE(mWorld.World().PrepareRender(mCamera));
        opaque = ListOf(EnvCloneContainer::GetOpaqueList());
        translucent = ListOf(EnvCloneContainer::GetTranslucentList());
        // The floors keep the order checks from passing on near-empty lists and make back() valid
        // for the callers. The frame stays open, for the caller to end.
        ASSERT_GT(opaque.size(), 10u);
        ASSERT_GT(translucent.size(), 10u);
    }

    EnvWorld mWorld;
    wftest::TestCamera& mCamera;
    Environment* mEnv = nullptr;
    unsigned mChecked = 0;  // views compared clone by clone (none was within rounding of a limit)
};

TEST_F(CloneTest, DistanceFrustumAndFadeMatchABruteForce)
{
    std::mt19937 rng(8);
    auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    size_t listed = 0;
    for (int view = 0; view < 10; ++view)
    {
        listed += CheckView({uniform(-60, 60), uniform(0, 6), uniform(-60, 60)}, uniform(0, 6.283f));
    }
    EXPECT_GT(listed, 300u);
    EXPECT_GE(mChecked, 8u);
    // With k = 2 every distance doubles; with fading off every listed clone has alpha 1.
    EnvCloneModel::SetGlobalCullDistanceFactor(2.0f);
    EXPECT_EQ(EnvCloneModel::GetGlobalCullDistanceFactor(), 2.0f);
    // Refused values leave the last good factor, 2, in force. Zero would make the fade range of 10
    // * k vanish, and a distance compared with NaN would never count as beyond the limit.
    for (float bad : {0.0f, -1.0f, std::nanf(""), INFINITY})
    {
        EnvCloneModel::SetGlobalCullDistanceFactor(bad);
        EXPECT_EQ(EnvCloneModel::GetGlobalCullDistanceFactor(), 2.0f) << "refused: " << bad;
    }
    const size_t doubled = CheckView({0, 3, 70}, kBack);
    EnvCloneModel::SetGlobalCullDistanceFactor(1.0f);
    EXPECT_GT(doubled, CheckView({0, 3, 70}, kBack)) << "a larger factor keeps more clones";
    EnvCloneModel::SetGlobalFadingEnabled(false);
    PlaceCamera(mCamera, {0, 3, 70}, kBack, 1.0f, 400.0f);
    mWorld.Cull();
    ASSERT_TRUE(mWorld.World().PrepareRender(mCamera));
    // With fading off, an opaque model has no reason to appear here, so the list holds translucent
    // models at alpha 1.
    for (const EnvCloneData* c : ListOf(EnvCloneContainer::GetTranslucentList()))
    {
        EXPECT_EQ(c->mfAlpha, 1.0f);
        EXPECT_NE(c->mpModel->muiFlags & EnvCloneModel::kTranslucent, 0u) << "only translucent models";
    }
    mWorld.EndFrame();
}

TEST_F(CloneTest, SortedListsRunNearestFirstAndFarthestFirst)
{
    // Drawing near opaque clones first lets the depth test reject what lies behind them;
    // translucent ones have to be blended from back to front. Squared distances give the same
    // order without a square root.
    mWorld.World().EnableCloneSorting(1, 1);
    PlaceCamera(mCamera, {0, 3, 50}, kBack + 0.2f, 1.0f, 400.0f);
    std::vector<const EnvCloneData*> opaque, translucent;
    ASSERT_NO_FATAL_FAILURE(PrepareAndList(opaque, translucent));
    EXPECT_TRUE(std::is_sorted(opaque.begin(), opaque.end(), [](const EnvCloneData* a, const EnvCloneData* b)
                               { return a->mfDistanceSquared < b->mfDistanceSquared; }));
    EXPECT_TRUE(std::is_sorted(translucent.begin(), translucent.end(),
                               [](const EnvCloneData* a, const EnvCloneData* b)
                               { return a->mfDistanceSquared > b->mfDistanceSquared; }));
    // Sorting changes the links, so the tail pointer has to follow.
    EXPECT_EQ(EnvCloneContainer::GetOpaqueList().mpLast, opaque.back());
    mWorld.EndFrame();
    EXPECT_EQ(EnvCloneContainer::GetOpaqueList().mpFirst, nullptr);
}

TEST_F(CloneTest, ASecondPreparationListsEachCloneOnceAndTheFrameEndEmptiesTheLists)
{
    // As in a frame: the passes prepare the camera and clean up, the HUD prepares it again and the
    // frame ends; the next frame prepares it once more. Sorted lists, as the demo level has them.
    mWorld.World().EnableCloneSorting(1, 1);
    PlaceCamera(mCamera, {0, 3, 50}, kBack + 0.2f, 1.0f, 400.0f);
    for (int frame = 0; frame < 3; ++frame)
    {
        SCOPED_TRACE(frame);
        std::vector<const EnvCloneData*> opaque, translucent;
        ASSERT_NO_FATAL_FAILURE(PrepareAndList(opaque, translucent));
        EXPECT_EQ(EnvCloneContainer::GetOpaqueList().muiCount, opaque.size());
        EXPECT_EQ(EnvCloneContainer::GetTranslucentList().muiCount, translucent.size());
        if (frame == 0)
        {
            mWorld.World().PostRenderEnvClones(mCamera);
        }
        // Frame 0 cleans up between the two preparations, as the passes do before the HUD's; the later
        // frames prepare twice with nothing between.
        ASSERT_TRUE(mWorld.World().PrepareRender(mCamera));
        // The links are stored in the clones, so a preparation that appended to the old list would
        // repeat clones or tie the list into a ring. ListOf would then return a different or
        // overlong sequence and fail the comparison.
        EXPECT_EQ(ListOf(EnvCloneContainer::GetOpaqueList()), opaque);
        EXPECT_EQ(ListOf(EnvCloneContainer::GetTranslucentList()), translucent);
        EXPECT_EQ(EnvCloneContainer::GetOpaqueList().muiCount, opaque.size());
        EXPECT_EQ(EnvCloneContainer::GetOpaqueList().mpLast, opaque.back());
        EXPECT_EQ(EnvCloneContainer::GetTranslucentList().mpLast, translucent.back());
        // Calls the world's PostRender directly rather than EndFrame, which would empty the clone
        // lists itself and hide a world that does not.
        mWorld.World().PostRender();
        EXPECT_EQ(EnvCloneContainer::GetOpaqueList().mpFirst, nullptr) << "no list outlives the frame";
        EXPECT_EQ(EnvCloneContainer::GetTranslucentList().mpFirst, nullptr);
        EXPECT_EQ(EnvCloneContainer::GetTranslucentList().muiCount, 0u);
    }
}

TEST_F(CloneTest, ReplacedModelsAndTheSphereQuery)
{
    EnvCloneContainer* clones = mEnv->GetClones();
    ASSERT_NE(clones, nullptr);
    EnvCloneModel* a = clones->GetModel(0);
    EnvCloneModel* b = clones->GetModel(1);
    HGDynamicSurface* own = a->mpDrawSurface;
    clones->ReplaceEnvCloneModel(0, 1);
    EXPECT_EQ(a->mpDrawSurface, b->mpOwnSurface);
    clones->ReplaceEnvCloneModel(0, 0);
    EXPECT_EQ(a->mpDrawSurface, own);
    clones->ReplaceEnvCloneModel(0, 99);
    EXPECT_EQ(a->mpDrawSurface, own) << "an index outside the table does nothing";

    // Every group with a clone in the sphere, by brute force over the groups.
    const DTVector3d centre(5, 0, 5);
    const float radius = 20.0f;
    std::vector<uint32_t> want;
    for (uint32_t g = 0; g < clones->GetGroupCount(); ++g)
    {
        const database::EnvCloneGroup& group = clones->mpGroups[g];
        for (uint32_t c = 0; c < group.muiCloneCount; ++c)
        {
            const DTVector3d& p = group.mpClones[c].mCenter;
            // A clone counts by its centre alone, strictly within the radius; its own size plays
            // no part.
            if ((p.x - 5) * (p.x - 5) + p.y * p.y + (p.z - 5) * (p.z - 5) < radius * radius)
            {
                // One entry per group, not per clone: the index of the group's model in the table,
                // so a model used by several regions can appear several times. The break moves on
                // after the first clone that fits.
                want.push_back(uint32_t(std::find(clones->mppModels, clones->mppModels + clones->GetModelCount(),
                                                  group.mpModel) -
                                        clones->mppModels));
                break;
            }
        }
    }
    ASSERT_GT(want.size(), 4u);
    std::vector<uint32_t> got(want.size() + 8, 0xEEEEEEEEu);
    // The maximum is an absolute count, not the number to add. With 6 entries wanted, count starts
    // at 1 and the maximum is 7, so slots 1 to 6 are filled while 0 and 7 keep the marker.
    uint32_t count = 1;  // the count is not reset
    clones->ListClonesInSphere(centre, radius, uint32_t(want.size()) + 1, count, got.data());
    EXPECT_EQ(count, want.size() + 1);
    EXPECT_EQ(got[0], 0xEEEEEEEEu);
    EXPECT_EQ(std::vector<uint32_t>(got.begin() + 1, got.begin() + 1 + want.size()), want);
    EXPECT_EQ(got[want.size() + 1], 0xEEEEEEEEu) << "nothing past the maximum";
    count = 0;
    clones->ListClonesInSphere(centre, radius, 3, count, got.data());
    EXPECT_EQ(count, 3u);
}

const ApiGraphics_& Gfx()
{
    return *reinterpret_cast<const ApiGraphics_*>(gApiGraphics);
}

TEST_F(CloneTest, LogicSetsTheGlobalFactorAndFadingThroughItsTable)
{
    const DTVector3d at(0, 3, 70);
    const size_t base = CheckView(at, kBack);
    struct Factor
    {
        float mK;
        long mResult;
    };
    // 0, NaN and infinity are refused with the negative factors: they would divide the fade by zero.
    const Factor factors[] = {{-1.0f, EFR_WORLD_OUT_OF_RANGE}, {0.0f, EFR_WORLD_OUT_OF_RANGE},
                              {std::nanf(""), EFR_WORLD_OUT_OF_RANGE}, {INFINITY, EFR_WORLD_OUT_OF_RANGE},
                              {2.0f, EFR_OK}, {-0.5f, EFR_WORLD_OUT_OF_RANGE}};
    // The order of the table matters: 2 is accepted after four refusals and followed by one more,
    // so reading 2 back shows both that it was stored and that -0.5 did not replace it.
    for (const Factor& f : factors)
    {
        EXPECT_EQ(Gfx().SetGlobalEnvCloneCullDistanceFactor(f.mK), f.mResult) << f.mK;
    }
    EXPECT_EQ(Gfx().GetGlobalEnvCloneCullDistanceFactor(), 2.0f) << "refused factors change nothing";
    const size_t doubled = CheckView(at, kBack);  // against the brute force at k = 2
    EXPECT_GT(doubled, base);
    EXPECT_EQ(Gfx().SetGlobalEnvCloneFadingEnable(0), EFR_OK);
    EXPECT_FALSE(Gfx().GetGlobalEnvCloneFadingEnable());
    EXPECT_EQ(CheckView(at, kBack), doubled) << "fading changes alphas, not what is listed";
    EXPECT_EQ(Gfx().SetGlobalEnvCloneFadingEnable(7), EFR_OK);
    EXPECT_TRUE(Gfx().GetGlobalEnvCloneFadingEnable());
    EXPECT_GE(mChecked, 2u);
}

TEST_F(CloneTest, LogicReachesCloneModelsByEnvironmentAndIndex)
{
    const unsigned long env = mEnv->GetUid();
    EnvCloneContainer& clones = *mEnv->GetClones();
    EnvCloneModel& m0 = *clones.GetModel(0);
    // The whole model is saved, for the byte comparison after the refused calls and to restore it
    // after the calls that change it.
    const EnvCloneModel before = m0;
    const unsigned long past = clones.GetModelCount();
    // An id has its type in the top byte. notLoaded has the right type with a number that no item
    // here has; otherType keeps the environment's low 24 bits under another type.
    const unsigned long notLoaded = (unsigned long)(UIDTYPE_ENVIRONMENT) << 24 | 0x7777;
    const unsigned long otherType = (env & 0x00FFFFFFul) | (unsigned long)(UIDTYPE_DYNAMIC_GEOMETRY_MODEL) << 24;

    // Wind shear: the range checks first, then the environment, then the index. The factor entry is given
    // the row's x.
    struct Shear
    {
        unsigned long mEnv, mModel;
        float mX, mZ;
        long mDirection, mFactor;
    };
    const long kOut = EFR_WORLD_OUT_OF_RANGE;
    // An environment that is not loaded gives EFR_OK with nothing done, but only once the
    // arguments are in range: notLoaded with 2 is refused, with 0.5 accepted. In the second row
    // only z is out of range; the factor entry, given x = 0, refuses it for the index.
    const Shear shears[] = {
        {env, 0, 1.01f, 0.0f, kOut, kOut},          {env, past, 0.0f, -1.01f, kOut, kOut},
        {env, 0, std::nanf(""), 0.0f, kOut, kOut},  {notLoaded, 0, 2.0f, 0.0f, kOut, kOut},
        {notLoaded, 0, 0.5f, 0.5f, EFR_OK, EFR_OK}, {otherType, 0, 0.5f, 0.5f, EFR_OK, EFR_OK},
        {env, past, 0.5f, 0.5f, kOut, kOut},
    };
    for (const Shear& c : shears)
    {
        EXPECT_EQ(Gfx().SetEnvCloneModelWindShearDirection(c.mEnv, c.mModel, c.mX, c.mZ), c.mDirection)
            << c.mX << " " << c.mZ;
        EXPECT_EQ(Gfx().SetEnvCloneModelWindShearFactor(c.mEnv, c.mModel, c.mX), c.mFactor) << c.mX;
    }
    EXPECT_EQ(std::memcmp(&m0, &before, sizeof m0), 0) << "refused or unloaded: nothing changed";
    // 1 and -1 themselves are in range. The direction goes to the first two motion values and the
    // factor to the third; the fourth is not touched.
    EXPECT_EQ(Gfx().SetEnvCloneModelWindShearDirection(env, 0, 1.0f, -1.0f), EFR_OK);
    EXPECT_EQ(Gfx().SetEnvCloneModelWindShearFactor(env, 0, -0.25f), EFR_OK);
    EXPECT_EQ(m0.mafMotion[0], 1.0f);
    EXPECT_EQ(m0.mafMotion[1], -1.0f);
    EXPECT_EQ(m0.mafMotion[2], -0.25f);
    EXPECT_EQ(m0.mafMotion[3], before.mafMotion[3]);

    // The local matrix and the fade distance.
    DTInitializedMatrix local;
    // The model borrows a matrix of this function; the pointer is cleared again below, before the
    // model is used for culling and long before the matrix goes.
    m0.mpBaseMatrix = &local;
    DTMatrix* got = reinterpret_cast<DTMatrix*>(0x1234);
    EXPECT_EQ(Gfx().GetEnvCloneModelLMat(env, 0, nullptr), EFR_NULL_POINTER);
    EXPECT_EQ(Gfx().GetEnvCloneModelLMat(notLoaded, 0, &got), EFR_OK);
    EXPECT_EQ(got, reinterpret_cast<DTMatrix*>(0x1234)) << "not loaded: nothing written";
    EXPECT_EQ(Gfx().GetEnvCloneModelLMat(env, past, &got), EFR_WORLD_OUT_OF_RANGE);
    EXPECT_EQ(Gfx().GetEnvCloneModelLMat(env, 0, &got), EFR_OK);
    EXPECT_EQ(got, &local);
    m0.mpBaseMatrix = nullptr;
    float fade = -5.0f;
    EXPECT_EQ(Gfx().GetEnvCloneModelFadeDistance(env, 0, nullptr), EFR_NULL_POINTER);
    EXPECT_EQ(Gfx().GetEnvCloneModelFadeDistance(env, past, &fade), EFR_WORLD_OUT_OF_RANGE);
    EXPECT_EQ(fade, -5.0f);
    EXPECT_EQ(Gfx().SetEnvCloneModelFadeDistance(env, 0, 12.0f), EFR_OK);
    EXPECT_EQ(Gfx().SetEnvCloneModelFadeDistance(env, past, 1.0f), EFR_WORLD_OUT_OF_RANGE);
    EXPECT_EQ(Gfx().GetEnvCloneModelFadeDistance(env, 0, &fade), EFR_OK);
    EXPECT_EQ(fade, 12.0f);
    // The derived values follow the setter: the cull distance is 12 + 10 = 22, and the squares are
    // 144 and 484.
    EXPECT_EQ(m0.mfCullDistance, 22.0f);
    EXPECT_EQ(m0.mfCullDistanceSquared, 484.0f);
    EXPECT_EQ(m0.mfFadeDistanceSquared, 144.0f);
    EXPECT_GE(CheckView({0, 3, 50}, kBack + 0.2f), 1u) << "the lists follow the new distances (brute force)";

    // Replacement, then back to its own surface.
    HGDynamicSurface* own = m0.mpDrawSurface;
    EXPECT_EQ(Gfx().ReplaceEnvCloneModel(env, 0, 1), EFR_OK);
    EXPECT_EQ(m0.mpDrawSurface, clones.GetModel(1)->mpOwnSurface);
    EXPECT_EQ(Gfx().ReplaceEnvCloneModel(env, 0, past), EFR_WORLD_OUT_OF_RANGE);
    EXPECT_EQ(Gfx().ReplaceEnvCloneModel(env, past, 0), EFR_WORLD_OUT_OF_RANGE);
    EXPECT_EQ(m0.mpDrawSurface, clones.GetModel(1)->mpOwnSurface);
    EXPECT_EQ(Gfx().ReplaceEnvCloneModel(notLoaded, 0, 0), EFR_OK);
    EXPECT_EQ(Gfx().ReplaceEnvCloneModel(env, 0, 0), EFR_OK);
    EXPECT_EQ(m0.mpDrawSurface, own);
    m0 = before;

    // The sphere query answers as the container's own, appended after the count logic gives.
    const DTVector3d centre(5, 0, 5);
    std::vector<uint32_t> want(64, 0xEEEEEEEEu);
    // Starting at 2 with a maximum of 9, at most 7 entries are added, at positions 2 to 8.
    uint32_t wantCount = 2;
    clones.ListClonesInSphere(centre, 20.0f, 9, wantCount, want.data());
    ASSERT_GT(wantCount, 4u);
    // Logic's list holds unsigned long, whose size differs between platforms, so the two are
    // compared element by element; the marker has the same value in both.
    std::vector<unsigned long> got2(64, 0xEEEEEEEEul);
    unsigned long count = 2;
    EXPECT_EQ(Gfx().GetEnvCloneModelListInSphere(env, &centre, 20.0f, 9, got2.data(), &count), EFR_OK);
    EXPECT_EQ(count, wantCount);
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(got2[i], want[i]) << i;
    count = 0;
    EXPECT_EQ(Gfx().GetEnvCloneModelListInSphere(notLoaded, &centre, 20.0f, 9, got2.data(), &count), EFR_OK);
    EXPECT_EQ(Gfx().GetEnvCloneModelListInSphere(env, nullptr, 20.0f, 9, got2.data(), &count), EFR_OK);
    EXPECT_EQ(Gfx().GetEnvCloneModelListInSphere(env, &centre, 20.0f, 9, nullptr, &count), EFR_OK);
    EXPECT_EQ(Gfx().GetEnvCloneModelListInSphere(env, &centre, 20.0f, 9, got2.data(), nullptr), EFR_OK);
    EXPECT_EQ(count, 0u) << "nothing listed without the environment or a pointer";
}

TEST(EnvironmentApiTest, LogicReadsTheSphereAndSwitchesTheDrawingOfAnEnvironment)
{
    EnvWorld w({RandomLevel(21, 300, 50.0f, 0)});
    Environment* env = LoadedEnvironments().at(0);
    const unsigned long uid = env->GetUid();
    DTVector3d centre(-9, -9, -9);
    float radius = -1.0f;
    // Flipping one bit gives an id with no loaded environment. The null centre in the second call
    // must keep the radius from being written too.
    Gfx().GetEnvBoundingSphere(uid ^ 0x4000, &centre, &radius);
    Gfx().GetEnvBoundingSphere(uid, nullptr, &radius);
    EXPECT_EQ(radius, -1.0f) << "unknown environment or a null pointer: nothing written";
    Gfx().GetEnvBoundingSphere(uid, &centre, &radius);
    // It holds every region's sphere (double precision).
    for (uint32_t i = 0; i < env->GetRegionCount(); ++i)
    {
        const EGSphere& s = env->GetRegion(i)->mSphere;
        const double dx = double(s.mCenter.x) - centre.x, dy = double(s.mCenter.y) - centre.y,
                     dz = double(s.mCenter.z) - centre.z;
        EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz) + s.mfRadius, radius * (1 + 1e-5)) << i;
    }

    wftest::TestCamera& camera = w.AddCamera();
    PlaceCamera(camera, {0, 0, -60}, 0.0f, 1.0f, 400.0f);
    auto listed = [&]()
    {
        w.Cull();
        EXPECT_TRUE(w.World().PrepareRender(camera));
        const bool any = camera.mpEnvRegionsInView != nullptr;
        w.EndFrame();
        return any;
    };
    EXPECT_EQ(Gfx().IsEnvRenderingEnabled(uid), 1);
    EXPECT_EQ(Gfx().IsEnvRenderingEnabled(uid ^ 0x4000), 0);
    EXPECT_TRUE(listed());
    Gfx().EnableEnvRendering(uid, 0);
    EXPECT_EQ(Gfx().IsEnvRenderingEnabled(uid), 0);
    EXPECT_FALSE(listed()) << "an environment switched off is neither listed nor drawn";
    // Enabling an unknown id must not switch on this environment. Below, 5 enables it and reads
    // back as 1.
    Gfx().EnableEnvRendering(uid ^ 0x4000, 1);
    EXPECT_EQ(Gfx().IsEnvRenderingEnabled(uid), 0);
    Gfx().EnableEnvRendering(uid, 5);
    EXPECT_EQ(Gfx().IsEnvRenderingEnabled(uid), 1);
    EXPECT_TRUE(listed());
}

TEST(CloneCapacityTest, PastTheSortTableTheSurplusIsNotListedAndSaidOnce)
{
    // 60 regions of 50 clones each, all of a model never culled by distance, in front of the camera.
    lub::EnvironmentDesc d;
    d.mCloneModels.resize(1);
    d.mCloneModels[0].mFlags = EnvCloneModel::kNoDistance;
    for (int i = 0; i < 60; ++i)
    {
        // Rows of ten boxes 3 wide at a spacing of 4: region 37 starts at x = 7 * 4 - 20 = 8 and z
        // = -3 * 4 - 20 = -32.
        const float lo[3] = {float(i % 10) * 4 - 20, -1, -float(i / 10) * 4 - 20};
        const float hi[3] = {lo[0] + 3, 1, lo[2] + 3};
        lub::EnvRegionDesc r = lub::BoxRegion(lo, hi);
        for (int c = 0; c < 50; ++c)
        {
            lub::EnvCloneDesc clone;
            clone.mMatrix[12] = lo[0] + 1.5f, clone.mMatrix[13] = 0, clone.mMatrix[14] = lo[2] + 1.5f;
            clone.mRadius = 0.5f;
            r.mClones.push_back(clone);
        }
        d.mRegions.push_back(r);
    }
    EnvWorld w({d});
    wftest::TestCamera& camera = w.AddCamera();
    // The nearest row is about 47 units ahead, where the view reaches about 70 to each side, so
    // the 40-unit field, and with it all 60 * 50 = 3000 clones, is in view.
    PlaceCamera(camera, {0, 0, 30}, kBack, 1.5f, 500.0f);
    w.Cull();
    logictest::ReportCapture capture;
    ASSERT_TRUE(w.World().PrepareRender(camera));
    // Cleans up and prepares a second time, overflowing again: the message must not be repeated,
    // and the count must be the capacity, not twice that.
    w.World().PostRenderEnvClones(camera);
    ASSERT_TRUE(w.World().PrepareRender(camera));
    const std::string reports = logictest::ReportCapture::Text();
    const uint32_t capacity = EnvCloneContainer::GetSortCapacity();
    ASSERT_LT(capacity, 3000u) << "the level has more clones in view than the table holds";
    EXPECT_EQ(EnvCloneContainer::GetOpaqueList().muiCount, capacity);
    EXPECT_EQ(ListOf(EnvCloneContainer::GetOpaqueList()).size(), capacity);
    const std::string message = "the surplus is not drawn";
    const size_t first = reports.find(message);
    EXPECT_NE(first, std::string::npos) << reports;
    EXPECT_EQ(reports.find(message, first + 1), std::string::npos) << "said once";
    w.EndFrame();
}

TEST(CloneHintTest, SpheresAgainstTheHintedPlanes)
{
    // A unit box frustum: planes k are x, -x, y, -y, z, -z at distance 1.
    EGFrustum f;
    // Normals point outwards, so a point is outside plane k when n.x - 1 is positive; the origin
    // is at -1 from each plane.
    const DTVector3d normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int k = 0; k < 6; ++k)
    {
        f.mPlanes[k] = EGPlane(normals[k], 1.0f);
    }
    struct Case
    {
        DTVector3d mCentre;
        float mRadius;
        uint16_t mHint;
        uint32_t mResult;
    };
    // 0x8000 asks for all six planes; otherwise bit 8 + k asks for plane k. For (3, 0, 0) the
    // distance from +x is 2, more than the radius 0.5, so the sphere is outside, yet 0x0200 tests
    // only -x, at distance -4, and finds it inside. At x = 1.5 the distance equals the radius,
    // which counts as crossing. At z = 1.2 it is 0.2: crossing if +z is hinted, inside if 0x1000
    // is taken out of 0x3F00.
    const Case cases[] = {
        {{0, 0, 0}, 0.5f, 0x8000, 1},          // inside all
        {{3, 0, 0}, 0.5f, 0x8000, 0},          // outside +x
        {{3, 0, 0}, 0.5f, 0x0200, 1},          // +x not tested: only -x is
        {{3, 0, 0}, 0.5f, 0x0100, 0},          // +x tested
        {{1.5f, 0, 0}, 0.5f, 0x0100, 2},       // exactly touching +x: crossing
        {{0.5f, 0, 0}, 0.5f, 0x8000, 2},       // touching from inside
        {{0, 0, 1.2f}, 0.5f, 0x3F00 & ~0x1000, 1},  // +z not hinted
        {{0, 0, 1.2f}, 0.5f, 0x1000, 2},
    };
    for (const Case& c : cases)
    {
        const EGSphere s = {c.mCentre, c.mRadius};
        EXPECT_EQ(database::gIntersectSphereWithFrustumUsingHint(s, f, c.mHint), c.mResult)
            << c.mCentre.x << " " << c.mCentre.z << " hint " << std::hex << c.mHint;
    }
}
}  // namespace

// --- a frame ---

namespace
{
class GraphicsStage
{
public:
    GraphicsStage()
    {
        platform::gx::Reset();
        HGGraphicsMgr_SP::sOptions o = {0, 0x100000, false, false, false};
        HGGraphicsMgr::GetInstance()->Start(&o);
    }
    ~GraphicsStage()
    {
        // The camera pointer is static and may still name the test's camera, which is gone by now,
        // so it is cleared before the manager is destroyed.
        HGCamera_BC::mpoCurrentCamera = nullptr;
        HGGraphicsMgr::DestroyInstance();
        platform::gx::Reset();
    }
};

}  // namespace

TEST(EnvironmentFrameTest, ListedRegionsAreSentInOrderAndShowInThePixels)
{
    // Declared first, so the graphics manager outlives the world and its surfaces.
    GraphicsStage stage;
    // Two walls ahead of a camera at the origin looking along +z, red at x < 2 and blue at x > -2 (world
    // x runs to the camera's left), overlapping in the middle, half transparent; a green one behind the
    // camera. One material draws them all.
    lub::EnvironmentDesc d;
    d.mSurfaces.mMaterials.resize(1);
    d.mSurfaces.mMaterials[0].mCulling = 2;
    d.mSurfaces.mMaterials[0].mBlendType = 3;
    const float walls[3][2][3] = {{{-8, -3, 10}, {2, 3, 11}}, {{-2, -3, 10}, {8, 3, 11}}, {{-3, -3, -11}, {3, 3, -10}}};
    const uint32_t colours[3] = {0xF00000FFu, 0x0000F0FFu, 0x00F000FFu};
    for (int i = 0; i < 3; ++i)
    {
        lub::MeshDesc front = lub::ColouredBoxMesh(walls[i][0], walls[i][1], colours[i], 0);
        // Only the face towards the camera (z at its minimum), at half alpha.
        front.mStrips = {front.mStrips[4]};
        // Replaces the low byte only: 0xF00000FF becomes 0xF0000080, the same red at alpha 128 of
        // 255.
        for (uint32_t& c : front.mColors0)
            c = (c & 0xFFFFFF00u) | 0x80u;
        d.mSurfaces.mSurfaces.push_back({front});
        lub::EnvRegionDesc r = lub::BoxRegion(walls[i][0], walls[i][1]);
        r.mTransparent = i;
        d.mRegions.push_back(r);
    }
    EnvWorld w({d});
    Environment* env = LoadedEnvironments().at(0);
    wftest::TestCamera& camera = w.AddCamera();
    PlaceCamera(camera, {0, 0, 0}, 0.0f, 1.0f, 100.0f);
    camera.moCamera.Initialize(nullptr, nullptr);
    camera.moCamera.Begin(&camera.moTransfo);
    w.Cull();
    ASSERT_TRUE(w.World().PrepareRender(camera));
    ASSERT_NE(camera.mpEnvRegionsInView, nullptr);
    const std::vector<EnvRegion*> listed = Listed(camera.mpEnvRegionsInView->mpRegions);
    ASSERT_EQ(listed.size(), 2u) << "the wall behind the camera is not listed";
    w.World().RenderOpaqueEnvMap(camera);  // no opaque surfaces: nothing
    w.World().RenderTransparentEnvMap(camera);
    // Pushes the frame's commands out, so that the command log and the pixels read below are those
    // of this draw.
    GXSetDrawSync(1);
    GXFlush();

    // The frame sends the meshes of the listed regions only.
    uint32_t sent = 0;
    for (const platform::gx::Command& c : platform::gx::LastFrameCommands())
    {
        sent += c.name == "GXCallDisplayList";
    }
    EXPECT_EQ(sent, 2u);

    // In the pixels: each wall covers the rectangle its front projects to. Where they overlap, the one
    // blended last counts twice as much as the one under it: a material's list draws its entries front
    // first, so the region listed first is drawn last.
    const platform::gx::State& gx = platform::gx::GetState();
    const double x0 = gx.viewport[0], y0 = gx.viewport[1], vw = gx.viewport[2], vh = gx.viewport[3];
    // Projects x at depth z to a pixel column; the minus sign is there because world x runs to the
    // left. At z = 10, x = -2 falls at 0.6 of the width and x = 2 at 0.4, so the overlap is 0.2
    // wide; from x = -8, at 0.9, to x = -2 the single part is 0.3. A wall's 6 units of height take
    // 6 / 15 = 0.4 of the viewport's height.
    auto column = [&](double x, double z) { return x0 + (0.5 - 0.5 * x / z) * vw; };
    const double rowsOfAWall = 6.0 / (2.0 * 0.75 * 10.0) * vh;
    const double overlap = (column(-2, 10) - column(2, 10)) * rowsOfAWall;
    const double single = (column(-8, 10) - column(-2, 10)) * rowsOfAWall;
    const bool redLast = listed[0] == env->GetRegion(0);
    uint32_t onlyRed = 0, onlyBlue = 0, green = 0, lastOnTop = 0;
    for (uint32_t y = uint32_t(y0); y < uint32_t(y0 + vh); ++y)
    {
        for (uint32_t x = uint32_t(x0); x < uint32_t(x0 + vw); ++x)
        {
            const uint32_t p = platform::gx::EfbPixel(x, y);
            const int r = int(p >> 24), g = int((p >> 16) & 0xFF), b = int((p >> 8) & 0xFF);
            // A wall alone over black gives 240 / 2 = 120 in its channel, and even the lower of
            // two layers gives 60, so a limit of 30 leaves room for rounding.
            onlyRed += r > 30 && b < 8;
            onlyBlue += b > 30 && r < 8;
            green += g > 30;
            // Alpha 0.5 over black: the last drawn keeps half its colour, the one under it a quarter.
            if (r > 8 && b > 8)
            {
                // In the expected order the top is 240 / 2 = 120 and the one under it 240 / 4 =
                // 60, so top - 2 * under is 0. In the reverse order it would be 60 - 240 = -180,
                // far outside the tolerance of 6.
                const int top = redLast ? r : b, under = redLast ? b : r;
                lastOnTop += std::abs(top - 2 * under) <= 6;
            }
        }
    }
    EXPECT_NEAR(double(onlyRed), single, single * 0.08) << "red pixels against the projected wall";
    EXPECT_NEAR(double(onlyBlue), single, single * 0.08);
    EXPECT_NEAR(double(lastOnTop), overlap, overlap * 0.08) << "the region listed first is blended last";
    EXPECT_EQ(green, 0u) << "the wall behind the camera is not drawn";
    w.EndFrame();
}
