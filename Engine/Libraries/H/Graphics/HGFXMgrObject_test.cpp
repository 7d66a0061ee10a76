// The per-object effect brackets on a dynamic surface's materials, and the contour path in the pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Engine/Libraries/H/Graphics/GraphicsFixture_testutil.h"
#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Graphics/HGPipelineMgr.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/Libraries/H/Graphics/WII/HGFXMgr_SP.h"
#include "Platform/GX/GX.h"

namespace
{
class ObjectEffectTest : public gfxtest::PipelineTest
{
protected:
    // A surface of `meshes` quads (the xy square of side 2 at z = 0, normals towards the camera, red), each
    // with its own material of the given code and an effect block.
    HGDynamicSurface* Build(uint32_t meshes, uint32_t codeLow)
    {
        lub::DynamicSurfaceDesc desc;
        for (uint32_t i = 0; i < meshes; ++i)
        {
            lub::MaterialDesc material;
            material.mCodeLow = codeLow;
            material.mCulling = 2;
            desc.mMaterials.push_back(material);
            lub::MeshDesc mesh;
            mesh.mFormat = kHGVertexNormal | kHGVertexColor0;
            mesh.mPositions = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
            mesh.mNormals = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
            mesh.mColors0 = {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu};
            mesh.mStrips = {{0, 1, 2, 3}};
            mesh.mMaterial = i;
            mesh.mEffectBlock = true;
            desc.mMeshes.push_back(mesh);
        }
        mItem = gfxtest::MakeSurfaceItem(desc);
        mImage.reset(new gfxtest::ItemImage(*mItem.mItem));
        return new (mImage->Data() + mItem.mRecord) HGDynamicSurface(mImage->Context());
    }
    void TearDown() override
    {
        if (mImage)
        {
            mImage->At<HGDynamicSurface>(mItem.mRecord)->~HGDynamicSurface();
        }
        HGFXMgr::Terminate();
        gfxtest::PipelineTest::TearDown();
    }
    // Red pixels along the frame's middle row and column.
    static void RedExtent(uint32_t* across, uint32_t* down)
    {
        GXDrawDone();
        *across = *down = 0;
        for (uint32_t x = 0; x < 640; ++x)
        {
            *across += (platform::gx::EfbPixel(x, 228) >> 24) > 100;
        }
        for (uint32_t y = 0; y < 456; ++y)
        {
            *down += (platform::gx::EfbPixel(320, y) >> 24) > 100;
        }
    }
    gfxtest::SurfaceItem mItem;
    std::unique_ptr<gfxtest::ItemImage> mImage;
    sHGRenderData mRd = {};
    DTMatrix mModel = DTMatrix::Identity();
    const DTMatrix* mMatrices[1] = {&mModel};
};

TEST_F(ObjectEffectTest, TheContourPushesTheMeshAlongItsNormalsByItsWidth)
{
    HGDynamicSurface* surface = Build(1, kHGCodeNormalScale);
    HGFXMgr_BC::sHGFXContourRenderingData c = {0, 0, 0.0f, 0.0f, -1.0f, 1.0f, {}, {}};
    surface->GetMesh(0)->mpEffectData->mpContour = &c;
    struct Case
    {
        uint32_t flags;
        float width, phase;
        double push;  // towards the camera, from the contour's formula
    };
    const Case cases[] = {
        {0, 0.0f, 0.0f, 0.0},
        {0, 2.0f, 0.0f, 2.0},
        {0, 4.0f, 0.0f, 4.0},
        {1, 4.0f, 0.0f, 0.0},                           // animated, phase 0: strip 0 takes sin(0)
        {1, 4.0f, 0.25f, 4.0 * std::sin(4 * 0.3927)},   // a quarter phase: entry 4
        {1, 4.0f, 3.125f, 4.0 * std::sin(2 * 0.3927)},  // the integral part does not count
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "width " << k.width << " phase " << k.phase << " flags " << k.flags);
        c.muiFlags = k.flags, c.mfWidth = k.width, c.mfPhase = k.phase;
        HGTexture scratch(0);
        HGFXMgr_SP::GrabFrameBuffer(HGFXMgr_SP::kGrabFull | HGFXMgr_SP::kGrabClear, scratch,
                                    GX_TF_RGBA8);  // clears
        surface->Render(mRd, mMatrices, nullptr, false, 0, HGDynamicSurface::kAllGroups);
        uint32_t across, down;
        RedExtent(&across, &down);
        // The square's half side 1 at distance 10 - push, over the view window's half extents 0.5 and 0.4
        // per unit of distance, in pixels of the 640 x 456 frame.
        const double d = 10.0 - k.push;
        EXPECT_NEAR(across, 2.0 * 320.0 / (0.5 * d), 2.0);
        EXPECT_NEAR(down, 2.0 * 228.0 / (0.4 * d), 2.0);
    }
}

TEST_F(ObjectEffectTest, BracketsSwitchEachMeshForOneDrawAndPutItBack)
{
    HGDynamicSurface* surface = Build(3, 0);
    HGTexture own(0), frame(0);
    sHGMaterial* m[3];
    HGPipeline* before[3];
    for (uint32_t i = 0; i < 3; ++i)
    {
        m[i] = surface->GetMesh(i)->mpMaterial;
        m[i]->maLayers[0].mpTexture = &own;
        m[i]->maLayers[0].muBlendMode = 7;
        before[i] = m[i]->mpPipeline;
    }
    // Nothing between the brackets: nothing changes.
    HGFXMgr_SP::BeginRender(*surface, mRd, mMatrices, nullptr);
    HGFXMgr_SP::EndRender(*surface);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(m[i]->mpPipeline, before[i]);
    }

    HGFXMgr_BC::sHGFXFBDistortionData d = {};
    d.mpTexture = &frame;
    HGFXMgr_SP::BeginRender(*surface, mRd, mMatrices, nullptr);
    HGFXMgr_SP::BeginFBDistortion(d);
    for (uint32_t i = 0; i < 3; ++i)
    {
        ASSERT_NE(m[i]->mpPipeline, nullptr);
        EXPECT_NE(m[i]->mpPipeline->GetCode() & kHGCodePlaneMapping, 0u);
        EXPECT_EQ(m[i]->muLayerCount, 1u);
        EXPECT_EQ(m[i]->maLayers[0].muBlendMode, 0u);
        EXPECT_EQ(surface->GetMesh(i)->mpEffectData->mpFBDistortion, &d);
    }
    EXPECT_EQ(m[0]->maLayers[0].mpTexture, &frame) << "the first mesh takes the record's texture";
    EXPECT_EQ(m[1]->maLayers[0].mpTexture, &own) << "later meshes the one the mesh before left in the record";
    EXPECT_EQ(d.mpTexture, &own) << "the record ends holding the last mesh's own texture";
    HGFXMgr_SP::EndRender(*surface);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(m[i]->mpPipeline, before[i]);
        EXPECT_EQ(m[i]->maLayers[0].mpTexture, &own);
        EXPECT_EQ(m[i]->maLayers[0].muBlendMode, 7u);
    }

    // Sphere mapping with a filter: only meshes whose first texture is the filter.
    m[1]->maLayers[0].mpTexture = &frame;
    HGTexture sphere(0);
    HGFXMgr_BC::sHGFXSphereMappingData s = {nullptr, &frame, &sphere, nullptr, 3, {0, 0, 1}, 0};
    HGFXMgr_SP::BeginRender(*surface, mRd, mMatrices, nullptr);
    HGFXMgr_SP::BeginSphereMapping(s);
    EXPECT_EQ(m[0]->mpPipeline, before[0]);
    EXPECT_NE(m[1]->mpPipeline->GetCode() & kHGCodeSphereMapping, 0u);
    EXPECT_EQ(m[1]->muLayerCount, 2u);
    EXPECT_EQ(m[1]->maLayers[1].mpTexture, &sphere);
    EXPECT_EQ(m[1]->maLayers[1].muBlendMode, 5u) << "mode 3 blends as 5";
    HGFXMgr_SP::EndRender(*surface);
    EXPECT_EQ(m[1]->mpPipeline, before[1]);
    EXPECT_EQ(m[1]->muLayerCount, 2u) << "only pipeline, first texture and blend flag are put back";
}

TEST_F(ObjectEffectTest, ASurfaceOfMoreMeshesThanTheSavedArraysIsLeftPlain)
{
    HGDynamicSurface* surface = Build(HGFXMgr_SP::kMaxSavedMeshes + 1, 0);
    HGPipeline* last = surface->GetMesh(HGFXMgr_SP::kMaxSavedMeshes)->mpMaterial->mpPipeline;
    HGFXMgr_BC::sHGFXFBDistortionData d = {};
    gfxtest::TakeReports();
    HGFXMgr_SP::BeginRender(*surface, mRd, mMatrices, nullptr);
    EXPECT_FALSE(HGFXMgr_SP::IsBracketOpen());
    HGFXMgr_SP::BeginFBDistortion(d);
    HGFXMgr_SP::EndRender(*surface);
    EXPECT_EQ(surface->GetMesh(HGFXMgr_SP::kMaxSavedMeshes)->mpMaterial->mpPipeline, last);
    EXPECT_EQ(surface->GetMesh(0)->mpEffectData->mpFBDistortion, nullptr);
    EXPECT_NE(gfxtest::TakeReports().find("more than 64"), std::string::npos);
}
}  // namespace
