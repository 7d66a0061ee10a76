#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Libraries/H/Graphics/GraphicsTestUtil.h"
#include "Engine/Libraries/H/Graphics/HGLight.h"
#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGMaterialMgr_BC.h"
#include "Engine/Libraries/H/Graphics/HGUVMatrixAnimEntry.h"
#include "Engine/Libraries/H/Graphics/HGPalette.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"

namespace
{
sHGMaterial Material(uint8_t r, uint8_t g, uint8_t b, uint8_t a, float intensity)
{
    sHGMaterial m;
    std::memset(static_cast<void*>(&m), 0, sizeof(m));
    m.maColor[0] = r, m.maColor[1] = g, m.maColor[2] = b, m.maColor[3] = a;
    m.mfIntensity = intensity;
    m.muCulling = 2;
    for (HGTextureParam& layer : m.maLayers)
    {
        layer = HGTextureParam();
    }
    return m;
}

class TevTest : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        Start();
    }
};
}  // namespace

TEST_F(TevTest, UntexturedMaterialColourWithIntensity)
{
    HGPipelineWII::TevSetup_Default(Material(200, 100, 50, 128, 0.5f), 0, false, false, false,
                                    HGPipelineWII::kPipeEffectNone);
    const platform::gx::State& gx = platform::gx::GetState();
    EXPECT_EQ(gx.matColor[0].r, 100u);
    EXPECT_EQ(gx.matColor[0].g, 50u);
    EXPECT_EQ(gx.matColor[0].b, 25u);
    EXPECT_EQ(gx.matColor[0].a, 128u);
    EXPECT_EQ(gx.numTevStages, 1u);
    EXPECT_EQ(gx.tev[0].colorIn[3], (uint8_t)GX_CC_RASC);  // the channel's colour passes through
    EXPECT_EQ(gx.numTexGens, 0u);
    EXPECT_EQ(gx.cullMode, (uint32_t)GX_CULL_NONE);
    EXPECT_EQ(gx.blend[0], (uint8_t)GX_BM_NONE);
}

TEST_F(TevTest, LightMaskChoosesTwoHardwareLightsAndSumsTheAmbient)
{
    HGLight lights[4] = {HGLight(HGLight_BC::kDirectional), HGLight(HGLight_BC::kAmbient),
                         HGLight(HGLight_BC::kDirectional), HGLight(HGLight_BC::kDirectional)};
    lights[1].moColor.SetRGBA(0.5f, 0.25f, 1.0f, 1.0f);
    lights[1].mfIntensity = 0.5f;
    HGLight* active[4] = {&lights[0], &lights[1], &lights[2], &lights[3]};
    HGGraphicsMgr::GetInstance()->SetActiveLights(active, 4);
    HGPipelineWII::TevSetup_Default(Material(255, 255, 255, 255, 1.0f), 0xB, true, false, false,
                                    HGPipelineWII::kPipeEffectNone);
    const platform::gx::State& gx = platform::gx::GetState();
    EXPECT_TRUE(gx.chan[GX_COLOR0].enable);
    EXPECT_EQ(gx.chan[GX_COLOR0].lightMask, 0x9u);  // lights 0 and 3; light 1 is ambient
    EXPECT_EQ(gx.ambColor[0].r, 63u);
    EXPECT_EQ(gx.ambColor[0].g, 31u);
    EXPECT_EQ(gx.ambColor[0].b, 127u);
    EXPECT_EQ(gx.chan[GX_COLOR0].matSrc, (uint8_t)GX_SRC_VTX);
    lights[1].meType = HGLight_BC::kDirectional;
    HGPipelineWII::TevSetup_Default(Material(255, 255, 255, 255, 1.0f), 0xF, true, false, false,
                                    HGPipelineWII::kPipeEffectNone);
    EXPECT_EQ(gx.chan[GX_COLOR0].lightMask, 0x3u);  // only the first two selected lights
}

TEST_F(TevTest, TexturedLayersAndColourModifiers)
{
    HGTexture texture(1);
    texture.Create(16, 16, 32, 0);
    texture.GetPixels(true);
    sHGMaterial m = Material(255, 128, 0, 255, 1.0f);
    m.muLayerCount = 4;  // at most three are used
    for (int i = 0; i < 4; ++i)
    {
        m.maLayers[i].mpTexture = &texture;
        m.maLayers[i].muBlendMode = 8;
    }
    DTColor mul, add;
    mul.SetRGBA(0.5f, 1.0f, 1.0f, 1.0f);
    add.SetRGBA(0.0f, 0.0f, 0.0f, 0.0f);
    goHGRenderStateMgr.SetColorModifiers(mul, add);
    HGPipelineWII::TevSetup_Default(m, 0, true, false, false, HGPipelineWII::kPipeEffectNone);
    const platform::gx::State& gx = platform::gx::GetState();
    EXPECT_EQ(gx.numTexGens, 3u);
    EXPECT_EQ(gx.texMap[2].image, texture.GetPixels(false));
    // Layer 0, two multiplied layers, the modifiers, the vertex colour.
    EXPECT_EQ(gx.numTevStages, 5u);
    EXPECT_EQ(gx.tev[1].colorIn[1], (uint8_t)GX_CC_CPREV);
    EXPECT_EQ(gx.tev[1].colorIn[2], (uint8_t)GX_CC_TEXC);
    EXPECT_EQ(gx.tevColor[GX_TEVREG1].r, 127u);
    EXPECT_EQ(gx.tev[3].colorIn[2], (uint8_t)GX_CC_C1);
    EXPECT_EQ(gx.tev[4].colorIn[2], (uint8_t)GX_CC_RASC);
    mul.SetRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    goHGRenderStateMgr.SetColorModifiers(mul, add);
    // Transparency turns an opaque blend type into alpha blending.
    goHGRenderStateMgr.EnableTransparency();
    m.muLayerCount = 1;
    HGPipelineWII::TevSetup_Default(m, 0, false, false, false, HGPipelineWII::kPipeEffectNone);
    EXPECT_EQ(gx.numTevStages, 1u);
    EXPECT_EQ(gx.tevColor[GX_TEVREG0].g, 128u);
    EXPECT_EQ(gx.blend[0], (uint8_t)GX_BM_BLEND);
    EXPECT_EQ(gx.blend[1], (uint8_t)GX_BL_SRCALPHA);
    goHGRenderStateMgr.DisableTransparency();
}

TEST_F(TevTest, ColourIndexedLayersLoadTheirPaletteIntoTheNextTlut)
{
    // A palette record with no frames and a four-entry TLUT at byte 128.
    alignas(32) uint8_t record[192] = {};
    const uint32_t entries = 4, table = 112, tlut = 128;
    std::memcpy(record + 84, &table, 4);
    std::memcpy(record + 92, &entries, 4);
    std::memcpy(record + 96, &tlut, 4);
    lip::RelocationContext ctx;
    ctx.SetBaseAddress(record);
    HGPalette* palette = new (record) HGPalette(ctx);
    HGTexture texture(2);
    texture.Create(8, 8, 8, 0);
    texture.SetFormat(GX_TF_C8);
    texture.GetPixels(true);
    texture.SetPalette(palette);
    sHGMaterial m = Material(255, 255, 255, 255, 1.0f);
    m.muLayerCount = 1;
    m.maLayers[0].mpTexture = &texture;
    HGPipelineWII::TevSetup_Default(m, 0, false, false, false, HGPipelineWII::kPipeEffectNone);
    const platform::gx::State& gx = platform::gx::GetState();
    EXPECT_EQ(gx.tlut[0].lut, record + 128);
    EXPECT_EQ(gx.tlut[0].entries, 4u);
    EXPECT_EQ(gx.texMap[0].tlut, 0u);
    EXPECT_EQ(gx.texMap[0].format, (uint32_t)GX_TF_C8);
    palette->~HGPalette();
}

TEST(HGMaterialRecords, DefaultsOfLayersAndUvEntries)
{
    const HGTextureParam layer;
    EXPECT_EQ(layer.muAnisotropy, 2u);  // none
    EXPECT_EQ(layer.muMipmap, 1u);
    EXPECT_EQ(layer.mpTexture, nullptr);
    EXPECT_EQ(layer.muMinFilter + layer.muMagFilter + layer.muWrapS + layer.muWrapT, 0u);
    const HGUVMatrixAnimEntry entry;
    EXPECT_EQ(entry.mpNext, nullptr);
    EXPECT_EQ(entry.mpPrevious, nullptr);
    EXPECT_EQ(entry.mpMaterial, nullptr);
    HGMaterialMgr_BC* manager = new HGMaterialMgr_BC();
    delete manager;
}
