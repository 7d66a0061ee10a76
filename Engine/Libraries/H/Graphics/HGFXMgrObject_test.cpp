// The per-object effect brackets on a dynamic surface's materials, and the contour path in the pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "Engine/Libraries/H/Graphics/GraphicsFixture_testutil.h"
#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Graphics/HGPipelineMgr.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/Libraries/H/Graphics/HGUVMatrixAnimEntry.h"
#include "Engine/Libraries/H/Graphics/WII/HGFXMgr_SP.h"
#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"
#include "Libraries/Base/Memory/WorkMemory.h"
#include "Platform/GX/GX.h"

namespace
{
class ObjectEffectTest : public gfxtest::PipelineTest
{
protected:
    // A surface of `meshes` quads (the xy square of side 2 at z = 0, normals towards the camera, red), each
    // with its own material of the given code and an effect block.
    HGDynamicSurface* Build(uint32_t meshes, uint32_t codeLow, bool effectBlocks = true, bool textured = false)
    {
        lub::DynamicSurfaceDesc desc;
        for (uint32_t i = 0; i < meshes; ++i)
        {
            lub::MaterialDesc material;
            material.mCodeLow = codeLow;
            material.mCulling = 2;
            desc.mMaterials.push_back(material);
            lub::MeshDesc mesh;
            mesh.mFormat = kHGVertexNormal | kHGVertexColor0 | (textured ? kHGVertexTexCoord0 : 0u);
            mesh.mPositions = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
            if (textured)
            {
                mesh.mTexCoords0 = {0, 0, 1, 0, 0, 1, 1, 1};
                mesh.mColors0 = {~0u, ~0u, ~0u, ~0u};
                material.mLayers.push_back(lub::MaterialDesc::Layer());
                desc.mMaterials.back() = material;
            }
            mesh.mNormals = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
            if (!textured)
            {
                mesh.mColors0 = {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu};
            }
            mesh.mStrips = {{0, 1, 2, 3}};
            mesh.mMaterial = i;
            mesh.mEffectBlock = effectBlocks;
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
        EXPECT_EQ(m[i]->maLayers[0].mpTexture, &frame) << "every mesh takes the record's texture";
        const auto* r =
            static_cast<const HGFXMgr_BC::sHGFXFBDistortionData*>(surface->GetMesh(i)->mpEffectData->mpFBDistortion);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->mpTexture, &own) << "and a record of its own holding its own texture";
    }
    EXPECT_EQ(d.mpTexture, &frame) << "the caller's record is left as it was";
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

namespace
{
// The special pipelines on skinned meshes, in the pixels: two quads side by side (x from -1.8 to -0.2 and
// 0.2 to 1.8, y from -1 to 1, at z = 0, ten units in front of the camera), each its own mesh and material
// with its own solid texture, skinned to one identity bone, white vertex colours.
class SpecialPathTest : public ObjectEffectTest
{
protected:
    void SetUp() override
    {
        ObjectEffectTest::SetUp();
        mWork.reset(new DTAlignedWorkMemory<1>(mWorkBuffer, sizeof(mWorkBuffer)));
        memory::gpWorkMemory = mWork.get();
        mBone = DTMatrix::Identity();
    }
    void TearDown() override
    {
        memory::gpWorkMemory = nullptr;
        ObjectEffectTest::TearDown();
    }
    // Each quad as `columns` x `rows` cells (a grid of 18 vertices or more can be converted for hardware
    // skinning).
    HGDynamicSurface* BuildSkinned(const float normal[3], uint32_t columns = 1, uint32_t rows = 1)
    {
        lub::DynamicSurfaceDesc desc;
        for (uint32_t i = 0; i < 2; ++i)
        {
            lub::MaterialDesc material;
            material.mCodeLow = 0x2;  // skinning slot 1
            material.mCulling = 2;
            desc.mMaterials.push_back(material);
            lub::MeshDesc mesh;
            mesh.mFormat = kHGVertexNormal | kHGVertexColor0 | kHGVertexTexCoord0 | kHGVertexSkin;
            const float x0 = i == 0 ? -1.8f : 0.2f;
            for (uint32_t r = 0; r <= rows; ++r)
            {
                for (uint32_t c = 0; c <= columns; ++c)
                {
                    const float u = (float)c / (float)columns, v = (float)r / (float)rows;
                    mesh.mPositions.insert(mesh.mPositions.end(), {x0 + 1.6f * u, -1.0f + 2.0f * v, 0.0f});
                    mesh.mNormals.insert(mesh.mNormals.end(), normal, normal + 3);
                    mesh.mWeights.insert(mesh.mWeights.end(), {1.0f, 0.0f, 0.0f, 0.0f});
                    mesh.mBones.insert(mesh.mBones.end(), {0, 0, 0, 0});
                    mesh.mTexCoords0.insert(mesh.mTexCoords0.end(), {u, 1.0f - v});
                    mesh.mColors0.push_back(0xFFFFFFFFu);
                }
            }
            for (uint32_t r = 0; r < rows; ++r)
            {
                std::vector<uint16_t> strip;
                for (uint32_t c = 0; c <= columns; ++c)
                {
                    strip.push_back((uint16_t)(r * (columns + 1) + c));
                    strip.push_back((uint16_t)((r + 1) * (columns + 1) + c));
                }
                mesh.mStrips.push_back(strip);
            }
            mesh.mMaterial = i;
            mesh.mEffectBlock = true;
            desc.mMeshes.push_back(mesh);
        }
        desc.mBoneMatrixCount = 1;
        desc.mBonePairIndex = 1;
        mItem = gfxtest::MakeSurfaceItem(desc);
        mImage.reset(new gfxtest::ItemImage(*mItem.mItem));
        HGDynamicSurface* s = new (mImage->Data() + mItem.mRecord) HGDynamicSurface(mImage->Context());
        for (uint32_t i = 0; i < 2; ++i)
        {
            s->GetMesh(i)->mpMaterial->maLayers[0].mpTexture = &mOwn[i];
            s->GetMesh(i)->mpMaterial->muLayerCount = 1;
        }
        return s;
    }
    // A texture of one colour (RGBA8, 4 x 4 texels).
    static void Solid(HGTexture& t, uint32_t rgba)
    {
        t.Create(4, 4, 32, 0);
        uint8_t* p = t.GetPixels(true);
        for (uint32_t i = 0; i < 16; ++i)
        {
            p[2 * i] = (uint8_t)rgba, p[2 * i + 1] = (uint8_t)(rgba >> 24);
            p[32 + 2 * i] = (uint8_t)(rgba >> 16), p[32 + 2 * i + 1] = (uint8_t)(rgba >> 8);
        }
        t.InitTexObj(nullptr, 0);
    }
    // The background: 16-pixel columns of five reds, with the frame grabbed into mFrame.
    void Background()
    {
        HGFXMgr_SP::GrabFrameBuffer(HGFXMgr_SP::kGrabFull | HGFXMgr_SP::kGrabClear, mFrame, GX_TF_RGBA8);
        GXDrawDone();
        static const uint32_t kRed[5] = {0x00, 0x40, 0x80, 0xC0, 0xFF};
        for (uint32_t x = 0; x < 640; x += 16)
        {
            DrawRect(x, 0, x + 16, 456, kRed[(x / 16) % 5] << 24 | 0x4080FF);
        }
        GXDrawDone();
        mBefore.resize(640 * 456);
        for (uint32_t y = 0; y < 456; ++y)
        {
            for (uint32_t x = 0; x < 640; ++x)
            {
                mBefore[y * 640 + x] = platform::gx::EfbPixel(x, y) >> 8;
            }
        }
        HGFXMgr_SP::GrabFrameBuffer(HGFXMgr_SP::kGrabFull, mFrame, GX_TF_RGBA8);
        GXDrawDone();
    }
    static void DrawRect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t rgba)
    {
        float saved[7];
        GXGetProjectionv(saved);
        Mtx44 m = {{2.0f / 640, 0, 0, -1}, {0, -2.0f / 456, 0, 1}, {0, 0, 0, -0.5f}, {0, 0, 0, 1}};  // depth 0.5
        GXSetProjection(m, GX_ORTHOGRAPHIC);
        Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        GXLoadPosMtxImm(identity, GX_PNMTX0);
        GXSetCurrentMtx(GX_PNMTX0);
        gfxtest::FlatColourDraws(false);
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        const float c[4][2] = {{(float)x0, (float)y0}, {(float)x0, (float)y1}, {(float)x1, (float)y1}, {(float)x1, (float)y0}};
        for (const auto& k : c)
        {
            GXPosition3f32(k[0], k[1], 0.0f);
            GXColor1u32(rgba);
        }
        GXEnd();
        GXSetProjectionv(saved);
        HGPipelineWII::eTevSetup = 0;
    }
    void DrawWith(HGDynamicSurface& surface, const std::function<void()>& begin)
    {
        const DTMatrix* bones[1] = {&mBone};
        HGFXMgr_SP::BeginRender(surface, mRd, bones, nullptr);
        begin();
        HGFXMgr_SP::Render(surface);
        HGFXMgr_SP::EndRender(surface);
        GXDrawDone();
    }
    // Pixels inside quad `mesh` (away from its edges), by the colour expected at each.
    uint32_t WrongInside(uint32_t mesh, const std::function<uint32_t(uint32_t, uint32_t)>& want, uint32_t tolerance)
    {
        // x from -1.8 to -0.2 (or 0.2 to 1.8) at distance 10, 64 pixels a unit (the view window's 0.5 per unit
        // of distance over 320 pixels); the camera's x axis runs to the screen's left.
        const uint32_t x0 = mesh == 1 ? 320 - 1.8 * 64 + 6 : 320 + 0.2 * 64 + 6, x1 = x0 + 1.6 * 64 - 12;
        uint32_t wrong = 0;
        for (uint32_t y = 228 - 50; y < 228 + 50; y += 7)
        {
            for (uint32_t x = x0; x < x1; ++x)
            {
                const uint32_t got = platform::gx::EfbPixel(x, y) >> 8, w = want(x, y);
                for (int c = 0; c < 3; ++c)
                {
                    if (std::abs((int)(got >> (8 * c) & 255) - (int)(w >> (8 * c) & 255)) > (int)tolerance)
                    {
                        ++wrong;
                        break;
                    }
                }
            }
        }
        return wrong;
    }
    alignas(16) uint8_t mWorkBuffer[64 * 1024];
    std::unique_ptr<DTAlignedWorkMemory<1>> mWork;
    DTMatrix mBone;
    HGTexture mOwn[2] = {HGTexture(0), HGTexture(0)};
    HGTexture mFrame{0};
    std::vector<uint32_t> mBefore;
};

TEST_F(SpecialPathTest, DistortionMapsTheFrameThroughTheScreenAndTheSecondPassDrawsEachMeshsOwnTexture)
{
    const float facing[3] = {0, 0, -1};
    HGDynamicSurface* surface = BuildSkinned(facing);
    Solid(mOwn[0], 0xFF0000FF);
    Solid(mOwn[1], 0xFFFF00FF);
    Background();
    const DTMatrix world = DTMatrix::Identity();
    DTMatrix shift = DTMatrix::Identity();
    shift[3][0] = -0.5f;
    struct Case
    {
        const char* what;
        const DTMatrix* param;
        int shiftPixels;  // the background column each pixel shows, from its own
    };
    // The camera's x axis runs to the screen's left: a parameter moving x by -0.5 reads the frame 32 pixels
    // (0.5 x 64) to the right.
    const Case cases[] = {{"no parameter: the frame behind, as it was", nullptr, 0},
                          {"a parameter matrix moves the mapping", &shift, 32}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        Background();
        HGFXMgr_BC::sHGFXFBDistortionData d = {0, &world, k.param, {1, 1, 1, 1}, {0, 0, 0, 0}, {}, {}, &mFrame};
        DrawWith(*surface, [&] { HGFXMgr_SP::BeginFBDistortion(d); });
        for (uint32_t mesh = 0; mesh < 2; ++mesh)
        {
            EXPECT_EQ(WrongInside(mesh,
                                  [&](uint32_t x, uint32_t y)
                                  {
                                      const uint32_t from = x + k.shiftPixels;
                                      return (from % 16 < 1 || from % 16 > 14) ? platform::gx::EfbPixel(x, y) >> 8
                                                                              : mBefore[y * 640 + from];
                                  },
                                  8),
                      0u)
                << "mesh " << mesh;
        }
    }
    // The first colour multiplies: green kept, red and blue halved.
    Background();
    HGFXMgr_BC::sHGFXFBDistortionData half = {0, &world, nullptr, {0.5f, 1, 0.5f, 1}, {0, 0, 0, 0}, {}, {}, &mFrame};
    DrawWith(*surface, [&] { HGFXMgr_SP::BeginFBDistortion(half); });
    EXPECT_EQ(WrongInside(0,
                          [&](uint32_t x, uint32_t y)
                          {
                              const uint32_t b = mBefore[y * 640 + x];
                              return (x % 16 < 1 || x % 16 > 14) ? platform::gx::EfbPixel(x, y) >> 8
                                                                 : ((b >> 16 & 255) / 2) << 16 | (b & 0xFF00) | (b & 255) / 2;
                          },
                          8),
              0u);
    // Flag 1: a second pass with each mesh's own texture over the first.
    Background();
    HGFXMgr_BC::sHGFXFBDistortionData second = {1, &world, nullptr, {1, 1, 1, 1}, {0, 0, 0, 0}, {}, {}, &mFrame};
    DrawWith(*surface, [&] { HGFXMgr_SP::BeginFBDistortion(second); });
    EXPECT_EQ(WrongInside(0, [](uint32_t, uint32_t) { return 0xFF0000u; }, 4), 0u) << "mesh 0: red";
    EXPECT_EQ(WrongInside(1, [](uint32_t, uint32_t) { return 0xFFFF00u; }, 4), 0u) << "mesh 1: yellow";
    EXPECT_EQ(mWork->GetUsed(), 0);
}

TEST_F(SpecialPathTest, RefractionMovesTheFrameByTheCameraSpaceNormalTimesItsScale)
{
    // Normals turned towards the camera's x axis: each vertex reads the frame moved by s x 0.6 over its
    // depth 10, in texture units of the frame (640 pixels).
    const float tilted[3] = {0.6f, 0.0f, -0.8f};
    HGDynamicSurface* surface = BuildSkinned(tilted);
    Solid(mOwn[0], 0xFF0000FF);
    Solid(mOwn[1], 0xFFFF00FF);
    for (float s : {0.0f, 0.5f})
    {
        SCOPED_TRACE(s);
        Background();
        HGFXMgr_BC::sHGFXFBRefractionData d = {0, nullptr, {1, 1, 1, 1}, {0, 0, 0, 0}, {}, {}, s, &mFrame};
        DrawWith(*surface, [&] { HGFXMgr_SP::BeginFBRefraction(d); });
        const int shift = (int)std::lround(640.0 * s * 0.6 / 10.0);
        for (uint32_t mesh = 0; mesh < 2; ++mesh)
        {
            EXPECT_EQ(WrongInside(mesh,
                                  [&](uint32_t x, uint32_t y)
                                  {
                                      const uint32_t from = x + shift;
                                      return (from % 16 < 2 || from % 16 > 13) ? platform::gx::EfbPixel(x, y) >> 8
                                                                              : mBefore[y * 640 + from];
                                  },
                                  8),
                      0u)
                << "mesh " << mesh;
        }
    }
    // The second pass draws each mesh's own texture.
    Background();
    HGFXMgr_BC::sHGFXFBRefractionData second = {1, nullptr, {1, 1, 1, 1}, {0, 0, 0, 0}, {}, {}, 0.5f, &mFrame};
    DrawWith(*surface, [&] { HGFXMgr_SP::BeginFBRefraction(second); });
    EXPECT_EQ(WrongInside(0, [](uint32_t, uint32_t) { return 0xFF0000u; }, 4), 0u);
    EXPECT_EQ(WrongInside(1, [](uint32_t, uint32_t) { return 0xFFFF00u; }, 4), 0u);
}

TEST_F(SpecialPathTest, UnskinnedMeshesGetNoFrameBufferEffectOrSphereMap)
{
    HGDynamicSurface* surface = Build(1, 0);
    HGFXMgr_BC::sHGFXFBDistortionData d = {0, &mModel, nullptr, {1, 1, 1, 1}, {0, 0, 0, 0}, {}, {}, &mFrame};
    HGFXMgr_BC::sHGFXSphereMappingData sphere = {nullptr, nullptr, &mFrame, nullptr, 0, {0, 0, 1}, 0};
    for (int effect = 0; effect < 2; ++effect)
    {
        const size_t mark = gfxtest::Mark();
        DrawWith(*surface, [&] { effect == 0 ? HGFXMgr_SP::BeginFBDistortion(d) : HGFXMgr_SP::BeginSphereMapping(sphere); });
        EXPECT_TRUE(gfxtest::Calls("GXDraw", mark).empty()) << effect;
    }
    EXPECT_TRUE(gfxtest::TakeReports().empty());
}

// On the CPU's skinning and through the converted display lists of hardware skinning alike.
TEST_F(SpecialPathTest, SphereMappingSamplesTheMapAtTheNormalTurnedByItsAngles)
{
    for (const bool hardware : {false, true})
    {
        SCOPED_TRACE(hardware ? "hardware skinning" : "skinned on the CPU");
        ResetPipelines(hardware ? HGPipelineWII::kHardwareSkinning : 0u);
        // The map: four quadrants (red, green / blue, white); the base texture black, so the pixel is the map.
        const float facing[3] = {0, 0, -1};
        if (mImage)
        {
            mImage->At<HGDynamicSurface>(mItem.mRecord)->~HGDynamicSurface();
            mImage.reset();
        }
        HGDynamicSurface* surface = BuildSkinned(facing, 4, 3);  // 20 vertices a mesh
        Solid(mOwn[0], 0x000000FF);
        Solid(mOwn[1], 0x000000FF);
        HGTexture map(0);
        map.Create(4, 4, 32, 0);
        uint8_t* p = map.GetPixels(true);
        const uint32_t quadrant[4] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF};
        for (uint32_t i = 0; i < 16; ++i)
        {
            const uint32_t c = quadrant[(i / 4 >= 2 ? 2 : 0) + (i % 4 >= 2 ? 1 : 0)];
            p[2 * i] = 255, p[2 * i + 1] = (uint8_t)(c >> 24), p[32 + 2 * i] = (uint8_t)(c >> 16),
                     p[32 + 2 * i + 1] = (uint8_t)(c >> 8);
        }
        struct Case
        {
            float a, b;
        };
        const Case cases[] = {{0.7f, 0.7f}, {-0.7f, 0.7f}, {0.7f, -0.7f}, {-0.7f, -0.7f}};
        for (const Case& k : cases)
        {
            SCOPED_TRACE(testing::Message() << k.a << " " << k.b);
            // The normal (0, 0, -1) through the matrix: s and t from its third row and translation.
            const DTMatrix m = HGPipelineWII::SphereMatrix(k.a, k.b, 0.5f);
            const double ss = -m[2][0] + m[3][0], tt = -m[2][1] + m[3][1];
            // An independent rotation (row vector, about y by b, then about x by a) gives the same coordinates.
            const double nx = std::sin(k.b), nz = -std::cos(k.b);
            const double ny = -nz * std::sin(k.a);
            EXPECT_NEAR(ss, 0.5 * -nx + 0.5, 1e-5);
            EXPECT_NEAR(tt, 0.5 * ny + 0.5, 1e-5);
            const uint32_t want = quadrant[(tt >= 0.5 ? 2 : 0) + (ss >= 0.5 ? 1 : 0)] >> 8;
            HGFXMgr_BC::sHGFXSphereMappingData d = {nullptr, nullptr, &map, nullptr, 1, {k.a, k.b, 0.5f}, 0};
            Background();
            const size_t mark = gfxtest::Mark();
            DrawWith(*surface, [&] { HGFXMgr_SP::BeginSphereMapping(d); });
            EXPECT_EQ(gfxtest::Calls("GXCallDisplayList", mark).empty(), !hardware) << "the converted display lists";
            EXPECT_EQ(WrongInside(0, [&](uint32_t, uint32_t) { return want; }, 8), 0u);
            EXPECT_EQ(WrongInside(1, [&](uint32_t, uint32_t) { return want; }, 8), 0u);
        }
    }
    ResetPipelines(0);
}

TEST_F(SpecialPathTest, ASkinnedContourPushesByItsWidthTimesTheFactorBetweenItsRange)
{
    const float facing[3] = {0, 0, -1};
    HGDynamicSurface* surface = BuildSkinned(facing);
    for (uint32_t i = 0; i < 2; ++i)
    {
        sHGMaterial* m = surface->GetMesh(i)->mpMaterial;
        m->mpPipeline = goHGPipelineMgr.CreatePipeline((uint64_t)(0x2 | kHGCodeNormalScale));
    }
    HGFXMgr_BC::sHGFXContourRenderingData c = {0, 0, 0.0f, 0.0f, -1.0f, 1.0f, {}, {}};
    struct Case
    {
        uint32_t flags;
        float width, low, high;
        double push;
    };
    const Case cases[] = {{0, 0.0f, -1, 1, 0.0}, {0, 2.0f, -1, 1, 2.0}, {1, 4.0f, 0.5f, 0.5f, 2.0}, {1, 4.0f, 0.25f, 0.25f, 1.0}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.flags << " " << k.width << " " << k.low);
        c.muiFlags = k.flags, c.mfWidth = k.width, c.mfRangeLow = k.low, c.mfRangeHigh = k.high;
        for (uint32_t i = 0; i < 2; ++i)
        {
            surface->GetMesh(i)->mpEffectData->mpContour = &c;
        }
        HGTexture scratch(0);
        HGFXMgr_SP::GrabFrameBuffer(HGFXMgr_SP::kGrabFull | HGFXMgr_SP::kGrabClear, scratch, GX_TF_RGBA8);
        const DTMatrix* bones[1] = {&mBone};
        surface->Render(mRd, bones, nullptr, false, 0, HGDynamicSurface::kAllGroups);
        GXDrawDone();
        // The quads' height (2 units) at distance 10 - push, in pixels down the left quad's middle column.
        uint32_t down = 0;
        for (uint32_t y = 0; y < 456; ++y)
        {
            down += (platform::gx::EfbPixel(320 - 64, y) >> 24) > 100;
        }
        EXPECT_NEAR(down, 2.0 * 228.0 / (0.4 * (10.0 - k.push)), 2.0);
    }
    EXPECT_EQ(mWork->GetUsed(), 0);
}
}  // namespace

namespace
{
// An 8 x 8 RGBA8 texture, texel (x, y) of colour(x, y), in the hardware's 4 x 4 tiles (two 32-byte halves:
// alpha and red, then green and blue).
template <class F>
void FillTexture(HGTexture& t, F colour)
{
    t.Create(8, 8, 32, 0);
    uint8_t* p = t.GetPixels(true);
    for (uint32_t y = 0; y < 8; ++y)
    {
        for (uint32_t x = 0; x < 8; ++x)
        {
            const uint32_t c = colour(x, y);  // RGBA, red in the top byte
            uint8_t* tile = p + ((y / 4) * 2 + x / 4) * 64;
            const uint32_t i = (y % 4) * 4 + x % 4;
            tile[i * 2] = (uint8_t)c, tile[i * 2 + 1] = (uint8_t)(c >> 24);
            tile[32 + i * 2] = (uint8_t)(c >> 16), tile[32 + i * 2 + 1] = (uint8_t)(c >> 8);
        }
    }
}

void ClearFrame()
{
    HGTexture scratch(0);
    HGFXMgr_SP::GrabFrameBuffer(HGFXMgr_SP::kGrabFull | HGFXMgr_SP::kGrabClear, scratch, GX_TF_RGBA8);
}

uint32_t PixelAt(uint32_t x, uint32_t y)
{
    GXDrawDone();
    return platform::gx::EfbPixel(x, y);
}
}  // namespace

// Shadow cast, projector and UV brackets: each mesh is switched for the draw, and after it only what the
// brackets are meant to leave (the UV bit of the material's own code, the effect-block pointers) remains.
TEST_F(ObjectEffectTest, ShadowProjectorAndUVBracketsSwitchEachMeshAndPutItBack)
{
    HGDynamicSurface* surface = Build(3, 0x20002000u | 0x1, false);
    HGTexture own(0);
    sHGMaterial* m[3];
    HGPipeline* before[3];
    // Mesh 1 draws a prebuilt volume: its shadow pipeline reads the record from its effect block.
    sHGMeshEffectData block = {};
    surface->GetMesh(1)->mpEffectData = &block;
    for (uint32_t i = 0; i < 3; ++i)
    {
        m[i] = surface->GetMesh(i)->mpMaterial;
        m[i]->maLayers[0].mpTexture = &own;
        if (i == 1)
        {
            m[i]->mpPipeline =
                goHGPipelineMgr.CreatePipeline(0x500000000ull | 0x20002001u | kHGCodeShadowVolume |
                                               kHGCodeShadowVolumePrebuilt);
        }
        before[i] = m[i]->mpPipeline;
    }
    HGFXMgr_BC::sHGFXShadowData shadow = {6, 3.0f, {}, {0, -1, 0}, 1.0f, &mModel};
    HGFXMgr_SP::BeginRender(*surface, mRd, mMatrices, nullptr);
    HGFXMgr_SP::BeginShadowCast(shadow);
    for (uint32_t i = 0; i < 3; ++i)
    {
        const uint64_t code = m[i]->mpPipeline->GetCode();
        EXPECT_EQ((uint32_t)code & 0x20002000u, 0u) << i;
        EXPECT_NE((uint32_t)code & kHGCodeShadowCast, 0u) << i;
        EXPECT_EQ(code >> 32, before[i]->GetCode() >> 32) << "the high word stays";
        EXPECT_EQ(m[i]->maLayers[0].mpTexture, nullptr);
    }
    EXPECT_EQ(block.mpShadow, &shadow) << "the volume's mesh reads the record";
    EXPECT_EQ(HGFXMgr_SP::muiRenderFlags & HGFXMgr_SP::kRenderShadowCast, HGFXMgr_SP::kRenderShadowCast);
    HGFXMgr_SP::BeginProjectorMapping();
    EXPECT_NE((uint32_t)m[0]->mpPipeline->GetCode() & kHGCodeProjector, 0u);
    EXPECT_NE((uint32_t)m[0]->mpPipeline->GetCode() & kHGCodeShadowCast, 0u) << "bits add up";
    HGFXMgr_SP::EndRender(*surface);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(m[i]->mpPipeline, before[i]);
        EXPECT_EQ(m[i]->maLayers[0].mpTexture, &own) << "every mesh has its texture back";
    }
    EXPECT_EQ(HGFXMgr_SP::muiRenderFlags, 0u);

    // A UV list that names none of the materials changes nothing; one entry for mesh 2's material gives it
    // the matrix (through an effect block made for it) and the bit, which stays in its own code.
    sHGMaterial stranger = {};
    HGUVMatrixAnimEntry other, mine;
    other.mpMaterial = &stranger;
    other.mMatrix = DTMatrix::Identity();
    HGFXMgr_SP::BeginRender(*surface, mRd, mMatrices, nullptr);
    HGFXMgr_SP::BeginUVMatrixAnim(other);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(m[i]->mpPipeline, before[i]);
    }
    EXPECT_EQ(surface->GetMesh(2)->mpEffectData, nullptr);
    HGFXMgr_SP::EndRender(*surface);
    other.mpNext = &mine;
    mine.mpMaterial = m[2];
    mine.mMatrix = DTMatrix::Identity();
    HGFXMgr_SP::BeginRender(*surface, mRd, mMatrices, nullptr);
    HGFXMgr_SP::BeginUVMatrixAnim(other);
    EXPECT_EQ(m[0]->mpPipeline, before[0]);
    EXPECT_NE((uint32_t)m[2]->mpPipeline->GetCode() & kHGCodeUVMatrixAnim, 0u);
    ASSERT_NE(surface->GetMesh(2)->mpEffectData, nullptr);
    EXPECT_EQ(surface->GetMesh(2)->mpEffectData->mpUVMatrix, &mine.mMatrix);
    HGFXMgr_SP::EndRender(*surface);
    EXPECT_EQ(m[2]->mpPipeline, before[2]);
    EXPECT_NE(m[2]->muCodeLow & kHGCodeUVMatrixAnim, 0u) << "the material's own code keeps the bit";
    EXPECT_EQ(m[0]->muCodeLow & kHGCodeUVMatrixAnim, 0u);
    surface->GetMesh(1)->mpEffectData = nullptr;
}

// Through the UV bracket the mesh's texture coordinates go through its entry's matrix: a texture of two
// stripes, shifted a quarter along s, against the stripes the shift predicts column by column.
TEST_F(ObjectEffectTest, TheUVBracketShiftsTheTextureInThePixels)
{
    HGDynamicSurface* surface = Build(1, 0, false, true);
    HGTexture stripes(0);
    const uint32_t left = 0xFF2020FFu, right = 0x2020FFFFu;
    FillTexture(stripes, [&](uint32_t x, uint32_t) { return x < 4 ? left : right; });
    sHGMaterial* m = surface->GetMesh(0)->mpMaterial;
    m->muLayerCount = 1;
    m->maLayers[0].mpTexture = &stripes;
    m->maLayers[0].muMinFilter = m->maLayers[0].muMagFilter = 1;  // nearest: sharp stripe edges
    HGUVMatrixAnimEntry entry;
    entry.mpMaterial = m;
    // Left-stripe pixels along the middle row, as drawn with s shifted by `shift`.
    auto row = [&](float shift)
    {
        entry.mMatrix = DTMatrix::Identity();
        entry.mMatrix[3][0] = shift;
        ClearFrame();
        HGFXMgr_SP::BeginRender(*surface, mRd, mMatrices, nullptr);
        HGFXMgr_SP::BeginUVMatrixAnim(entry);
        HGFXMgr_SP::Render(*surface);
        HGFXMgr_SP::EndRender(*surface);
        std::vector<int> red;
        for (uint32_t x = 0; x < 640; ++x)
        {
            const uint32_t c = PixelAt(x, 228);
            red.push_back((c >> 24) > 0xC0 && ((c >> 8) & 0xFF) < 0x60 ? 1 : (c >> 8 & 0xFF) > 0xC0 ? 0 : -1);
        }
        return red;
    };
    const std::vector<int> plain = row(0.0f), shifted = row(0.25f);
    // The quad's extent on the row, and which way s runs (the plain draw has the left stripe at s < 0.5).
    int first = -1, last = -1;
    for (int x = 0; x < 640; ++x)
    {
        if (plain[x] >= 0)
        {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    ASSERT_GT(last - first, 100);
    const bool forward = plain[first + 2] == 1;
    uint32_t checked = 0, wrong = 0;
    for (int x = first; x <= last; ++x)
    {
        double s = (x + 0.5 - first) / (last + 1 - first);
        s = forward ? s : 1.0 - s;
        // Pixels within about five of a stripe edge sample both texels (the coordinates' steps round).
        const bool edge = std::fabs(s - 0.25) < 0.04 || std::fabs(s - 0.5) < 0.04 || std::fabs(s - 0.75) < 0.04;
        if (edge)
        {
            continue;
        }
        const double shiftedS = s + 0.25 - std::floor(s + 0.25);
        ++checked;
        wrong += plain[x] != (s < 0.5 ? 1 : 0);
        wrong += shifted[x] != (shiftedS < 0.5 ? 1 : 0);
    }
    EXPECT_GT(checked, 80u);
    EXPECT_EQ(wrong, 0u);
    EXPECT_NE(plain, shifted);
}

// A texture fade draws the surface again per material after the restore: texture A at fade A (by colour,
// or by alpha with flag 1), then texture B at alpha fade B, over the plain draw; with alpha blending the
// pixel is B fB + A fA (1 - fB) (by colour) or B fB + A (1 - fB) (by alpha), computed here.
TEST_F(ObjectEffectTest, TextureFadesCrossFadeTheTwoTexturesInThePixels)
{
    HGDynamicSurface* surface = Build(1, 0, false, true);
    HGTexture a(0), b(0);
    a.SetName("fadeA");
    b.SetName("fadeB");
    FillTexture(a, [](uint32_t, uint32_t) { return 0xC8B43CFFu; });
    FillTexture(b, [](uint32_t, uint32_t) { return 0x2850DCFFu; });
    sHGMaterial* m = surface->GetMesh(0)->mpMaterial;
    m->muLayerCount = 1;
    m->maLayers[0].mpTexture = &a;
    m->muBlendType = 3;  // alpha blending
    const size_t mark = gfxtest::Mark();
    ClearFrame();
    HGFXMgr_SP::BeginRender(*surface, mRd, mMatrices, nullptr);
    HGFXMgr_SP::Render(*surface);
    HGFXMgr_SP::EndRender(*surface);
    EXPECT_EQ(gfxtest::Calls("GXCallDisplayList", mark).size(), 1u) << "no fade asked: EndRender draws nothing";
    struct Case
    {
        uint32_t flags;
        float fadeA, fadeB;
    };
    const Case cases[] = {{0, 1.0f, 0.0f}, {0, 0.6f, 0.3f}, {1, 0.6f, 0.3f}, {0, 0.0f, 1.0f}, {1, 0.25f, 0.5f}};
    const double ca[3] = {0xC8, 0xB4, 0x3C}, cb[3] = {0x28, 0x50, 0xDC};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "flags " << k.flags << " fades " << k.fadeA << " " << k.fadeB);
        HGFXMgr_BC::sHGFXTexFaderMaterialData record = {k.flags, m, &a, &b, k.fadeA, k.fadeB};
        ClearFrame();
        const size_t before = gfxtest::Mark();
        HGFXMgr_SP::BeginRender(*surface, mRd, mMatrices, nullptr);
        HGFXMgr_SP::BeginTexFader(1, &record);
        HGFXMgr_SP::Render(*surface);
        HGFXMgr_SP::EndRender(*surface);
        EXPECT_EQ(gfxtest::Calls("GXCallDisplayList", before).size(), 3u) << "the draw and two faded passes";
        EXPECT_EQ(m->maLayers[0].mpTexture, &a) << "the material shows texture A again";
        DTColor mul, add;
        goHGRenderStateMgr.GetColorModifiers(mul, add);
        EXPECT_EQ(mul.a, 1.0f);
        const uint32_t c = PixelAt(320, 228);
        const double got[3] = {double(c >> 24), double((c >> 16) & 0xFF), double((c >> 8) & 0xFF)};
        for (int ch = 0; ch < 3; ++ch)
        {
            const double keptA = k.flags != 0 ? ca[ch] : ca[ch] * k.fadeA;
            // Each pass rounds to 8 bits.
            EXPECT_NEAR(got[ch], cb[ch] * k.fadeB + keptA * (1.0 - k.fadeB), 6.0) << "channel " << ch;
        }
    }
    // A record whose material shows another texture (by name) leaves the material drawn once, plainly.
    HGTexture c(0);
    c.SetName("FADEB");  // names compare without case
    m->maLayers[0].mpTexture = &c;
    sHGMaterial stranger = {};
    stranger.maLayers[0].mpTexture = &a;
    HGFXMgr_BC::sHGFXTexFaderMaterialData record = {0, &stranger, &a, &b, 0.5f, 0.5f};
    const size_t before = gfxtest::Mark();
    HGFXMgr_SP::BeginRender(*surface, mRd, mMatrices, nullptr);
    HGFXMgr_SP::BeginTexFader(1, &record);
    HGFXMgr_SP::EndRender(*surface);
    EXPECT_EQ(gfxtest::Calls("GXCallDisplayList", before).size(), 1u);
    stranger.maLayers[0].mpTexture = &b;
    const size_t again = gfxtest::Mark();
    HGFXMgr_SP::BeginRender(*surface, mRd, mMatrices, nullptr);
    HGFXMgr_SP::BeginTexFader(1, &record);
    HGFXMgr_SP::EndRender(*surface);
    EXPECT_EQ(gfxtest::Calls("GXCallDisplayList", again).size(), 2u) << "a name that matches: two passes";
}
