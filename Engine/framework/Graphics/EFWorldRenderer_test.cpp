// The world's camera preparation as the render phases ask for it, step by step through what each step
// leaves: the frustum of where the camera is now, the environment lights chosen before the regions' light
// masks are taken from them, the environments in view, the clone lists built from those regions and
// sorted, the model lights, the game objects' dynamic geometry handed over and filed; a camera the world
// did not cull is prepared no further than its frustum.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Engine/framework/Graphics/EFCamera.h"
#include "Engine/framework/Graphics/EFDynamicGeometryMgr.h"
#include "Engine/framework/Graphics/EFWorldRenderer.h"
#include "Engine/framework/Timing/EFDeltaTime.h"
#include "Engine/framework/World/EnvCloneContainer.h"
#include "Engine/framework/World/Environment.h"
#include "Engine/framework/World/GameObjectWorld_testutil.h"
#include "Engine/framework/World/LightManager.h"
#include "Engine/framework/World/WorldFrame_testutil.h"
#include "Tools/LoadUnitBuilder/EnvironmentWriter.h"
#include "Tools/LoadUnitBuilder/GraphicsWriters.h"
#include "Tools/LoadUnitBuilder/LightWriter.h"

namespace
{
class OneCamera : public world::CameraSource
{
public:
    void GetActiveCameras(std::vector<world::CullingCamera*>& cameras) const override
    {
        if (mpCamera != nullptr)
            cameras.push_back(mpCamera);
    }
    database::SpatialInstance* GetCamera(unsigned long) const override { return nullptr; }
    EFCamera* mpCamera = nullptr;
};

void AddLevel(lub::LoadUnitBuilder& base)
{
    lub::EnvironmentDesc d;
    d.mCloneModels.resize(1);
    d.mCloneModels[0].mFlags = database::EnvCloneModel::kTranslucent;
    for (int i = 0; i < 6; ++i)
    {
        const float lo[3] = {-12.0f + 4.0f * float(i), -1, 20}, hi[3] = {lo[0] + 3, 1, 23};
        lub::EnvRegionDesc r = lub::BoxRegion(lo, hi);
        for (int c = 0; c < 3; ++c)
        {
            lub::EnvCloneDesc clone;
            clone.mMatrix[12] = lo[0] + float(c), clone.mMatrix[13] = 0, clone.mMatrix[14] = 21.0f + float(c);
            r.mClones.push_back(clone);
        }
        d.mRegions.push_back(r);
    }
    lub::AddEnvironment(base, "level", d);
    lub::LightInstanceDesc lamp;
    lamp.mMatrix[12] = 0, lamp.mMatrix[13] = 3, lamp.mMatrix[14] = 21;
    lub::AddLightInstance(base, "lamp", lamp);
    lub::DynamicGeometryModelDesc marker;
    marker.mLevels.resize(2);
    marker.mThresholds = {100.0f};
    lub::AddDynamicGeometryModel(base, "marker", marker);
}

TEST(EFWorldRendererTest, APreparedCameraHasEveryStepOfItsPreparationDone)
{
    EFDynamicGeometryMgr& geometry = *EFDynamicGeometryMgr::GetInstance();
    geometry.Initialize();
    database::DatabaseManager::DestroyInstance();
    wftest::SeamScope seams(4u << 20);
    {
        gotest::TestWorld w(0, {}, 16, AddLevel);
        world::WorldManager& world = *w.mWorld;
        OneCamera source;
        world.SetCameraSource(&source);
        EFCamera camera(0x69FFF001, nullptr);
        camera.SetClipPlanes(0.5f, 100.0f);
        source.mpCamera = &camera;
        EFWorldRenderer renderer(world);

        // An object in the view the world culls, whose dynamic geometry follows the object's culling result.
        const unsigned long object = w.Create();
        database::GameObjectInstance* o = w.Get(object);
        wftest::FakeModel model;
        model.mSphere = {{0, 0, -8}, 1.0f};
        o->mpModel = wftest::FakeModelSeam::As(model);
        o->SetGameObjFlags(o->GetGameObjFlags() | EFWorldRenderer::kFlagGeometryFollowsObject);
        wftest::MoveObject(*o, {0, 0, -8});
        const unsigned long markerUid = gotest::ItemUid(UIDTYPE_DYNAMIC_GEOMETRY_MODEL, "marker");
        EFDynamicGeometry* onObject = geometry.CreateDynamicGeometry(markerUid, o, o->GetTransfo());
        ASSERT_NE(onObject, nullptr);
        const EFDeltaTime times = {0.02f, 0.02f, 0.02f, 1.0f};

        // Culled looking away from the level (along -z, at the object); then turned to the level before the
        // preparation: the environments listed are those of where it looks now.
        camera.GetTransfo()->GetLMatrix() = wftest::Placement({0, 1, 0}, 3.14159265f, {0, 0, 0});
        camera.GetTransfo()->SetDirty();
        world.PreRender(times);
        camera.GetTransfo()->GetLMatrix() = DTMatrix::Identity();
        camera.GetTransfo()->SetDirty();
        renderer.PrepareRender(camera);
        ASSERT_NE(camera.mpEnvRegionsInView, nullptr) << "the frustum was refreshed first";
        const database::EnvRegionInFrustum* regions = camera.mpEnvRegionsInView->mpRegions;
        // The lamp was chosen before the regions took their masks from the chosen set.
        world::LightManager& lights = *gpoEFLightMgr;
        ASSERT_EQ(lights.GetEnvLightCount(), 1u);
        uint32_t lit = 0;
        for (const database::EnvRegionInFrustum* r = regions; r->mpRegion != nullptr; ++r)
        {
            EXPECT_EQ(r->mpRegion->mRenderData.muiLightMask,
                      lights.GetLightMask(r->mpRegion->mSphere, 0x10, 0, false, false));
            lit += r->mpRegion->mRenderData.muiLightMask != 0;
        }
        EXPECT_GT(lit, 0u);
        // The clone lists come from those regions, sorted far to near (transparent sorting is on).
        const database::EnvCloneList& translucent = database::EnvCloneContainer::GetTranslucentList();
        ASSERT_GT(translucent.muiCount, 3u);
        for (const database::EnvCloneData* c = translucent.mpFirst; c->mpNext != nullptr; c = c->mpNext)
            EXPECT_GE(c->mfDistanceSquared, c->mpNext->mfDistanceSquared);
        EXPECT_EQ(lights.GetModelLightCount(), 1u) << "the model lights were chosen";
        // The object's geometry was handed over with its batch entry (culled with the object, which was
        // in view) and filed on the level of the entry's squared distance (64: level 0).
        database::DynamicGeometryModel* marker = geometry.GetModel(markerUid);
        EXPECT_EQ(marker->GetLevel(0)->mpRenderList, onObject);
        EXPECT_EQ(marker->GetLevel(1)->mpRenderList, nullptr);
        geometry.RenderOpaque(~0ull);
        geometry.PostRender();
        database::EnvCloneContainer::PostRender();
        world.PostRender();

        // A camera the world did not cull this frame: only its frustum.
        source.mpCamera = nullptr;
        world.PreRender(times);
        renderer.PrepareRender(camera);
        EXPECT_EQ(camera.mpEnvRegionsInView, nullptr);
        EXPECT_EQ(database::EnvCloneContainer::GetTranslucentList().muiCount, 0u);
        EXPECT_EQ(marker->GetLevel(0)->mpRenderList, nullptr) << "nothing handed over";
        world.PostRender();
        o->mpModel = nullptr;
        geometry.Terminate();
        world.SetCameraSource(nullptr);
    }
    database::DatabaseManager::DestroyInstance();
}
}  // namespace
