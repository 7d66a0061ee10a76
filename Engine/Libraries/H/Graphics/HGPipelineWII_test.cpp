/*
 * Checks how the pipeline turns a material, a light mask and a few flags into GX state. The cases
 * call the set-up functions, then read the resulting state through `platform::gx::GetState()` or
 * count the recorded GX commands. For layered materials, `EvaluateTev` runs the programmed stages
 * on sample inputs and `Expected` computes the same colour in plain arithmetic, so the two can be
 * compared without fixing the stage layout. Render-state modifiers, transparency, stencil reading
 * and the vertex compression mode are shared between set-ups, so cases that change them put them
 * back before ending.
 */
#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Engine/Libraries/H/Graphics/GraphicsFixture_testutil.h"
#include "Engine/Libraries/H/Graphics/HGCamera.h"
#include "Engine/Libraries/H/Graphics/HGLight.h"
#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGMaterialMgr_BC.h"
#include "Engine/Libraries/H/Graphics/HGUVMatrixAnimEntry.h"
#include "Engine/Libraries/H/Graphics/HGPalette.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Libraries/Base/Anim/DTTransfo.h"

namespace
{
// Builds a material with no layers in use and blend type 0, both left at zero by the memset. Cases
// then change only the fields they are about.
sHGMaterial Material(uint8_t r, uint8_t g, uint8_t b, uint8_t a, float intensity)
{
    sHGMaterial m;
    std::memset(static_cast<void*>(&m), 0, sizeof(m));
    m.maColor[0] = r, m.maColor[1] = g, m.maColor[2] = b, m.maColor[3] = a;
    m.mfIntensity = intensity;
    m.muCulling = 2;
    // The memset left the layers zeroed, but their defaults are not all zero: anisotropy is 2 and
    // mipmap is 1. Assigning a fresh value restores them.
    for (HGTextureParam& layer : m.maLayers)
    {
        layer = HGTextureParam();
    }
    return m;
}

// Calls Start() after the base fixture's set-up, so a case body can use the pipeline straight
// away.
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

// Intensity scales the colour but not the alpha: 200, 100 and 50 at 0.5 become 100, 50 and 25,
// while alpha stays 128.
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
    // A light's position in this array is its bit in the mask passed to the set-up.
    HGLight* active[4] = {&lights[0], &lights[1], &lights[2], &lights[3]};
    HGGraphicsMgr::GetInstance()->SetActiveLights(active, 4);
    // Mask 0xB is binary 1011 and selects lights 0, 1 and 3. The ambient light takes no hardware
    // slot, which leaves bits 0 and 3.
    HGPipelineWII::TevSetup_Default(Material(255, 255, 255, 255, 1.0f), 0xB, true, false, false,
                                    HGPipelineWII::kPipeEffectNone);
    // This is a reference to the live state, so the check after the second set-up sees the new
    // values without fetching it again.
    const platform::gx::State& gx = platform::gx::GetState();
    EXPECT_TRUE(gx.chan[GX_COLOR0].enable);
    EXPECT_EQ(gx.chan[GX_COLOR0].lightMask, 0x9u);  // lights 0 and 3; light 1 is ambient
    // Colour times intensity, cut to a whole byte: 0.5 x 0.5 x 255 is 63.75 and gives 63, 0.25 x
    // 0.5 x 255 gives 31, and 1.0 x 0.5 x 255 gives 127.
    EXPECT_EQ(gx.ambColor[0].r, 63u);
    EXPECT_EQ(gx.ambColor[0].g, 31u);
    EXPECT_EQ(gx.ambColor[0].b, 127u);
    EXPECT_EQ(gx.chan[GX_COLOR0].matSrc, (uint8_t)GX_SRC_VTX);
    // With the ambient light turned directional, mask 0xF selects four candidates for two slots.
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
    // A stage blends a towards b by c, so the previous colour in b and the texture in c give their
    // product.
    EXPECT_EQ(gx.tev[1].colorIn[1], (uint8_t)GX_CC_CPREV);
    EXPECT_EQ(gx.tev[1].colorIn[2], (uint8_t)GX_CC_TEXC);
    // The multiplier is truncated to a byte: 0.5 x 255 is 127.5 and is stored as 127.
    EXPECT_EQ(gx.tevColor[GX_TEVREG1].r, 127u);
    EXPECT_EQ(gx.tev[3].colorIn[2], (uint8_t)GX_CC_C1);
    EXPECT_EQ(gx.tev[4].colorIn[2], (uint8_t)GX_CC_RASC);
    // Puts back the neutral modifiers, times one and plus zero, so the halved red does not carry
    // into later set-ups.
    mul.SetRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    goHGRenderStateMgr.SetColorModifiers(mul, add);
    // Transparency turns an opaque blend type into alpha blending.
    goHGRenderStateMgr.EnableTransparency();
    m.muLayerCount = 1;
    HGPipelineWII::TevSetup_Default(m, 0, false, false, false, HGPipelineWII::kPipeEffectNone);
    // A single layer needs one stage, because the texture is multiplied by the material colour
    // held in register 0.
    EXPECT_EQ(gx.numTevStages, 1u);
    EXPECT_EQ(gx.tevColor[GX_TEVREG0].g, 128u);
    EXPECT_EQ(gx.blend[0], (uint8_t)GX_BM_BLEND);
    EXPECT_EQ(gx.blend[1], (uint8_t)GX_BL_SRCALPHA);
    goHGRenderStateMgr.DisableTransparency();
}

// A texture that was never built (refused at load, or not made yet) has no texture object: its layer loads
// nothing, the built layers still load theirs.
TEST_F(TevTest, AnUnbuiltTextureIsNeverLoaded)
{
    HGTexture built(1);
    built.Create(16, 16, 32, 0);
    built.GetPixels(true);
    HGTexture unbuilt(2);
    EXPECT_EQ(unbuilt.InitTexObj(nullptr, GX_TLUT0), nullptr);
    // Runs one set-up with two layers and returns the texture maps it loaded, in the order of the
    // calls.
    const auto loadedMaps = [](HGTexture* first, HGTexture* second)
    {
        sHGMaterial m = Material(255, 255, 255, 255, 1.0f);
        m.muLayerCount = 2;
        m.maLayers[0].mpTexture = first;
        m.maLayers[1].mpTexture = second;
        // The command log already holds earlier calls of this frame, so the scan starts from its
        // present length.
        const size_t before = platform::gx::CurrentFrameCommands().size();
        HGPipelineWII::TevSetup_Default(m, 0, false, false, false, HGPipelineWII::kPipeEffectNone);
        const std::vector<platform::gx::Command> log = platform::gx::CurrentFrameCommands();
        std::vector<uint32_t> maps;
        for (size_t i = before; i < log.size(); ++i)
        {
            if (log[i].name == "GXLoadTexObj")
            {
                // The first recorded argument is the texture map, which is what the expectations
                // below compare.
                maps.push_back(log[i].args[0]);
            }
        }
        return maps;
    };
    EXPECT_EQ(loadedMaps(&built, &unbuilt), std::vector<uint32_t>{GX_TEXMAP0});
    // Without its first layer the material draws untextured: no stage samples an empty map.
    EXPECT_EQ(loadedMaps(&unbuilt, &built), std::vector<uint32_t>{});
}

TEST_F(TevTest, ColourIndexedLayersLoadTheirPaletteIntoTheNextTlut)
{
    // A palette record with no frames and a four-entry TLUT at byte 128.
    alignas(32) uint8_t record[192] = {};
    const uint32_t entries = 4, table = 112, tlut = 128;
    // The record stores offsets from its own start. Relocation against the base address turns the
    // 128 at byte 96 into the pointer `record + 128`, which is checked below.
    std::memcpy(record + 84, &table, 4);
    std::memcpy(record + 92, &entries, 4);
    std::memcpy(record + 96, &tlut, 4);
    lip::RelocationContext ctx;
    ctx.SetBaseAddress(record);
    // Constructed on top of the bytes just written, so the constructor has to leave those fields
    // as it finds them apart from relocating them.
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
    // The palette lives in the local buffer, so its destructor is called directly; `delete` would
    // try to free stack memory.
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
    // No expectation follows: the case asks only that the manager can be constructed and
    // destroyed.
    HGMaterialMgr_BC* manager = new HGMaterialMgr_BC();
    delete manager;
}

// The TEV as the hardware computes it: each stage d +/- ((1 - c) a + c b), clamped, into its register, from
// the GPU state the set-up left. The cases below compare it with the Part's formulas in plain arithmetic.
namespace
{
struct RGBA
{
    // Red, green, blue and alpha in that order, from 0 to 1. Index 3 is alpha wherever these
    // values are used.
    double c[4];
};

struct TevInputs
{
    // Indexed by texture map, as if sampling that map gave one constant colour.
    RGBA mTex[8];
    RGBA mRas[2];  // colour channels 0 and 1 (with their alpha)
};

// Runs the stages in order over four registers and returns register 0, the "previous" register, as
// the final colour. Registers 1 to 3 are the ones the stage inputs call C0, C1 and C2. They start
// from the colours the set-up loaded and later stages see what earlier ones wrote.
RGBA EvaluateTev(const platform::gx::State& gx, const TevInputs& in)
{
    RGBA reg[4];
    for (int r = 0; r < 4; ++r)
    {
        const GXColor& c = gx.tevColor[r];
        reg[r] = RGBA{{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}};
    }
    for (uint32_t s = 0; s < gx.numTevStages; ++s)
    {
        const platform::gx::TevStage& st = gx.tev[s];
        // A stage with no texture map or colour channel reads zeros.
        RGBA tex = {{0, 0, 0, 0}}, ras = {{0, 0, 0, 0}};
        if (st.map != GX_TEXMAP_NULL)
        {
            tex = in.mTex[st.map & 7];
        }
        if (st.channel == GX_COLOR0A0 || st.channel == GX_COLOR1A1)
        {
            const RGBA raw = in.mRas[st.channel - GX_COLOR0A0];
            for (int i = 0; i < 4; ++i)
            {
                // The swap table picks which raster component feeds each output component. A row
                // of {1, 1, 1, 1} would spread green over all four, which lets one vertex colour
                // carry separate weights for several layers.
                ras.c[i] = raw.c[gx.swapTable[st.rasSwap][i]];
            }
        }
        const auto colourArg = [&](uint8_t a, int i) -> double
        {
            switch (a)
            {
                case GX_CC_CPREV: return reg[0].c[i];
                case GX_CC_APREV: return reg[0].c[3];
                case GX_CC_C0: return reg[1].c[i];
                case GX_CC_A0: return reg[1].c[3];
                case GX_CC_C1: return reg[2].c[i];
                case GX_CC_A1: return reg[2].c[3];
                case GX_CC_C2: return reg[3].c[i];
                case GX_CC_A2: return reg[3].c[3];
                case GX_CC_TEXC: return tex.c[i];
                case GX_CC_TEXA: return tex.c[3];
                case GX_CC_RASC: return ras.c[i];
                case GX_CC_RASA: return ras.c[3];
                case GX_CC_ONE: return 1.0;
                case GX_CC_HALF: return 0.5;
                case GX_CC_ZERO: return 0.0;
                // An input outside this list fails the test instead of quietly counting as zero. A
                // set-up that starts using another input needs a case here.
                default: ADD_FAILURE() << "colour input " << (int)a; return 0.0;
            }
        };
        const auto alphaArg = [&](uint8_t a) -> double
        {
            switch (a)
            {
                case GX_CA_APREV: return reg[0].c[3];
                case GX_CA_A0: return reg[1].c[3];
                case GX_CA_A1: return reg[2].c[3];
                case GX_CA_A2: return reg[3].c[3];
                case GX_CA_TEXA: return tex.c[3];
                case GX_CA_RASA: return ras.c[3];
                case GX_CA_ZERO: return 0.0;
                default: ADD_FAILURE() << "alpha input " << (int)a; return 0.0;
            }
        };
        // With a 0.2, b 0.6, c 0.25 and d 0.1 the blend is 0.3. Adding gives 0.4; subtracting
        // gives -0.2, which is clamped to 0. Bias and scale are not modelled.
        const auto combine = [](double a, double b, double c, double d, uint8_t op)
        {
            const double lerp = (1.0 - c) * a + c * b;
            const double v = op == GX_TEV_SUB ? d - lerp : d + lerp;
            return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
        };
        // Collected apart from the registers, so each component is computed from the values held
        // before this stage, even when the stage writes a register it also reads.
        RGBA out;
        for (int i = 0; i < 3; ++i)
        {
            out.c[i] = combine(colourArg(st.colorIn[0], i), colourArg(st.colorIn[1], i), colourArg(st.colorIn[2], i),
                               colourArg(st.colorIn[3], i), st.colorOp[0]);
        }
        out.c[3] = combine(alphaArg(st.alphaIn[0]), alphaArg(st.alphaIn[1]), alphaArg(st.alphaIn[2]),
                           alphaArg(st.alphaIn[3]), st.alphaOp[0]);
        // Entry 4 is the destination register. Colour and alpha can name different ones, but the
        // next line stores both in one place, so they have to agree.
        EXPECT_EQ(st.colorOp[4], st.alphaOp[4]) << "stage " << s;
        reg[st.colorOp[4]] = out;
    }
    return reg[0];
}

// Applied after each step of `Expected`, because the stages clamp as they go. For 0.8 + 0.5 - 0.6,
// clamping each step gives 0.4, while clamping once at the end would give 0.7.
double Clamp(double v)
{
    return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
}

// One layering case of the Part: the layers, their blend modes, the vertex colours and the modifiers.
struct LayerCase
{
    uint32_t mLayers;
    // Entry 0 is set on the material, but the formulas start from layer 0 as it is and read the
    // modes from layer 1 on.
    uint32_t mModes[3];
    bool mVertexColour;
    bool mTwoColours;
    bool mModifiers;
};

// The Part's formulas for the case, in order of the stages it names.
RGBA Expected(const LayerCase& k, const TevInputs& in, const double tint[3], const double mul[4], const double add[4])
{
    RGBA prev = in.mTex[0];
    if (k.mLayers == 1)
    {
        // The loop stops before alpha, so a single layer keeps the texture's own alpha.
        for (int i = 0; i < 3; ++i)
        {
            prev.c[i] = in.mTex[0].c[i] * tint[i];
        }
    }
    else if (!k.mTwoColours)
    {
        for (uint32_t l = 1; l < k.mLayers; ++l)
        {
            const RGBA& t = in.mTex[l];
            for (int i = 0; i < 3; ++i)
            {
                switch (k.mModes[l])
                {
                    case 0:
                    // Without a second colour, modes 0 and 3 are the same blend by the layer's
                    // alpha. With 0.8 below, 0.4 on top and alpha 0.25 the result is 0.6 + 0.1 =
                    // 0.7.
                    case 3: prev.c[i] = Clamp((1 - t.c[3]) * prev.c[i] + t.c[3] * t.c[i]); break;
                    case 8: prev.c[i] = Clamp(prev.c[i] * t.c[i]); break;
                    case 1: prev.c[i] = Clamp(prev.c[i] + t.c[i] * t.c[3]); break;
                    default: prev.c[i] = Clamp(prev.c[i] - t.c[i] * t.c[3]); break;
                }
            }
            // Only mode 8 changes alpha in this branch; with the other modes layer 0's alpha
            // carries through.
            if (k.mModes[l] == 8)
            {
                prev.c[3] = Clamp(prev.c[3] * t.c[3]);
            }
        }
    }
    else
    {
        // Layer 0 weighed by the second colour's red, layer 1 by its green, layer 2 by its blue.
        const RGBA& second = in.mRas[1];
        for (int i = 0; i < 4; ++i)
        {
            prev.c[i] = in.mTex[0].c[i] * second.c[0];
        }
        for (uint32_t l = 1; l < k.mLayers; ++l)
        {
            const RGBA& t = in.mTex[l];
            const double w = second.c[l];
            // Used by mode 3 alone. With two colours, mode 0 blends by the vertex weight and
            // ignores the texture's alpha, so the two modes part ways here.
            const double blend = t.c[3] * w;
            for (int i = 0; i < 4; ++i)
            {
                switch (k.mModes[l])
                {
                    case 0: prev.c[i] = Clamp((1 - w) * prev.c[i] + w * t.c[i]); break;
                    case 3: prev.c[i] = Clamp((1 - blend) * prev.c[i] + blend * t.c[i]); break;
                    case 8: prev.c[i] = Clamp(prev.c[i] * Clamp(t.c[i] * w)); break;
                    case 1: prev.c[i] = Clamp(prev.c[i] + t.c[i] * w); break;
                    default: prev.c[i] = Clamp(prev.c[i] - t.c[i] * w); break;
                }
            }
        }
    }
    if (k.mModifiers)
    {
        for (int i = 0; i < 4; ++i)
        {
            // Alpha is modified as well. A red of 0.5 with multiplier 0.8 and addend 0.1 comes out
            // as 0.5 again.
            prev.c[i] = Clamp(prev.c[i] * mul[i] + add[i]);
        }
    }
    if (k.mVertexColour)
    {
        for (int i = 0; i < 4; ++i)
        {
            prev.c[i] = Clamp(prev.c[i] * in.mRas[0].c[i]);
        }
    }
    return prev;
}

// Adds three built textures, one for each usable layer, and resets the colour modifiers after each
// case.
class TevLayerTest : public TevTest
{
protected:
    void SetUp() override
    {
        TevTest::SetUp();
        for (int i = 0; i < 3; ++i)
        {
            mTextures[i].reset(new HGTexture(10 + i));
            mTextures[i]->Create(8, 8, 32, 0);
            mTextures[i]->GetPixels(true);
        }
    }
    void TearDown() override
    {
        // The modifiers belong to the global render-state manager, and the layering case leaves
        // its last ones set.
        DTColor mul, add;
        mul.SetRGBA(1, 1, 1, 1);
        add.SetRGBA(0, 0, 0, 0);
        goHGRenderStateMgr.SetColorModifiers(mul, add);
        TevTest::TearDown();
    }
    std::unique_ptr<HGTexture> mTextures[3];
};
}  // namespace

TEST_F(TevLayerTest, EveryLayeringAndModeComputesThePartsColour)
{
    const uint32_t modes[] = {0, 3, 8, 1, 5};
    // The loops give 94 cases: 4 with one layer, 15 with two and 75 with three.
    std::vector<LayerCase> cases;
    for (bool vertex : {false, true})
    {
        cases.push_back({1, {0, 0, 0}, vertex, false, false});
        cases.push_back({1, {0, 0, 0}, vertex, false, true});
    }
    for (uint32_t layers : {2u, 3u})
    {
        for (uint32_t m1 : modes)
        {
            for (uint32_t m2 : modes)
            {
                // With two layers the third mode has no effect, so one value of it is enough.
                if (layers == 2 && m2 != 0)
                {
                    continue;
                }
                cases.push_back({layers, {0, m1, m2}, false, false, false});
                // Modifiers are switched on for some of the modes, which mixes them into the
                // combinations without doubling the number of cases.
                cases.push_back({layers, {0, m1, m2}, true, false, m1 == 8});
                cases.push_back({layers, {0, m1, m2}, true, true, m2 == 1});
            }
        }
    }
    uint32_t seed = 7;
    const auto next = [&seed]()
    {
        // A small generator with a fixed seed, so a failure repeats with the same numbers.
        // Unsigned overflow wraps by definition. Bits 8 to 15 are taken because the lowest bits of
        // such a generator repeat quickly.
        seed = seed * 1103515245u + 12345u;
        return (double)((seed >> 8) & 0xFF) / 255.0;
    };
    const double mul[4] = {0.8, 0.6, 1.0, 0.5}, add[4] = {0.1, 0.0, 0.2, 0.0};
    for (const LayerCase& k : cases)
    {
        sHGMaterial m = Material(200, 100, 50, 255, 0.5f);
        m.muLayerCount = k.mLayers;
        for (uint32_t l = 0; l < k.mLayers; ++l)
        {
            m.maLayers[l].mpTexture = mTextures[l].get();
            m.maLayers[l].muBlendMode = k.mModes[l];
        }
        DTColor mulColour, addColour;
        // These values have to match `mul` and `add` above, which feed the expected colour. Cases
        // without modifiers send the neutral pair.
        mulColour.SetRGBA(k.mModifiers ? 0.8f : 1.0f, k.mModifiers ? 0.6f : 1.0f, 1.0f, k.mModifiers ? 0.5f : 1.0f);
        addColour.SetRGBA(k.mModifiers ? 0.1f : 0.0f, 0.0f, k.mModifiers ? 0.2f : 0.0f, 0.0f);
        goHGRenderStateMgr.SetColorModifiers(mulColour, addColour);
        HGPipelineWII::TevSetup_Default(m, 0, k.mVertexColour, k.mTwoColours, false, HGPipelineWII::kPipeEffectNone);
        const platform::gx::State& gx = platform::gx::GetState();
        EXPECT_EQ(gx.numTexGens, k.mLayers);
        EXPECT_EQ(gx.numChans, k.mTwoColours ? 2u : 1u);
        for (uint32_t l = 0; l < k.mLayers; ++l)
        {
            EXPECT_EQ(gx.texGen[l].src, (uint8_t)GX_TG_TEX0);  // every layer samples the first coordinates
            EXPECT_EQ(gx.texMap[l].image, mTextures[l]->GetPixels(false));
        }
        // The set-up is sent once per case; each trial evaluates that same state with new texture
        // and vertex colours.
        for (int trial = 0; trial < 4; ++trial)
        {
            TevInputs in;
            for (RGBA& t : in.mTex)
            {
                t = RGBA{{next(), next(), next(), next()}};
            }
            in.mRas[0] = RGBA{{next(), next(), next(), next()}};
            in.mRas[1] = RGBA{{next(), next(), next(), next()}};
            // The register holds the tint in whole bytes: 200 x 0.5, 100 x 0.5, 50 x 0.5.
            const double tint[3] = {100 / 255.0, 50 / 255.0, 25 / 255.0};
            const RGBA got = EvaluateTev(gx, in);
            const RGBA want = Expected(k, in, tint, mul, add);
            for (int i = 0; i < 4; ++i)
            {
                // The modifiers reach the hardware as truncated bytes.
                EXPECT_NEAR(got.c[i], want.c[i], k.mModifiers ? 0.02 : 1e-9)
                    << "layers " << k.mLayers << " modes " << k.mModes[1] << "," << k.mModes[2] << " vertex "
                    << k.mVertexColour << " two " << k.mTwoColours << " modifiers " << k.mModifiers << " component "
                    << i;
            }
        }
    }
}

TEST_F(TevTest, UntexturedMaterialsUseTheirColourRegisterOrTheVertexColour)
{
    DTColor mul, add;
    mul.SetRGBA(0.5f, 1.0f, 1.0f, 1.0f);
    add.SetRGBA(0.0f, 0.0f, 0.0f, 0.0f);
    goHGRenderStateMgr.SetColorModifiers(mul, add);
    // The halved red turns 200 into 100, while green keeps its 100, so both registers expect the
    // same byte below.
    HGPipelineWII::TevSetup_Default(Material(200, 100, 50, 128, 1.0f), 0, true, false, false,
                                    HGPipelineWII::kPipeEffectNone);
    const platform::gx::State& gx = platform::gx::GetState();
    TevInputs in = {};
    in.mRas[0] = RGBA{{0.5, 0.25, 1.0, 0.5}};
    const RGBA got = EvaluateTev(gx, in);
    // Register 0 = the colour with the modifiers, times the vertex colour.
    EXPECT_NEAR(got.c[0], 100 / 255.0 * 0.5, 1e-9);
    EXPECT_NEAR(got.c[1], 100 / 255.0 * 0.25, 1e-9);
    EXPECT_NEAR(got.c[3], 128 / 255.0 * 0.5, 1e-9);
    EXPECT_EQ(gx.numTexGens, 0u);
    EXPECT_EQ(gx.chan[GX_COLOR0].matSrc, (uint8_t)GX_SRC_VTX);
    mul.SetRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    goHGRenderStateMgr.SetColorModifiers(mul, add);
}

TEST_F(TevTest, BlendTypesGiveThePartsBlendingAndFogColour)
{
    HGCamera camera;
    DTTransfo transform;
    camera.SetTransfo(&transform);
    camera.SetClipPlanes(1.0f, 100.0f);
    camera.SetFogDistances(10.0f, 50.0f);
    camera.SetFlags(HGCamera_BC::kFlagFog);
    // Three different values let the checks tell the camera's colour from black: red 0.5 is stored
    // as 127 and blue 1.0 as 255.
    camera.mFogColor[0] = 0.5f, camera.mFogColor[1] = 0.25f, camera.mFogColor[2] = 1.0f;
    camera.Initialize(nullptr, nullptr);
    camera.Begin(&transform);
    struct Case
    {
        uint32_t mType;
        bool mStencil, mTransparency;
        uint8_t mMode, mSrc, mDst;
        // True when fog fades to the camera's colour, false when it fades to black. Types that add
        // to or subtract from the frame need black, so that a fully fogged surface changes
        // nothing.
        bool mCameraFogColour;
    };
    // Transparency turns types 0 and 6 into ordinary alpha blending but leaves 1 and 2 as they
    // are. Stencil reading replaces the source factor of types 1 and 6 with the inverse
    // destination alpha.
    const Case cases[] = {
        {0, false, false, GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, true},
        {0, false, true, GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, true},
        {1, false, false, GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, false},
        {1, true, false, GX_BM_BLEND, GX_BL_INVDSTALPHA, GX_BL_ONE, false},
        {1, false, true, GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, false},
        {2, false, true, GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, false},
        {3, false, false, GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, true},
        {4, false, false, GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, true},
        {5, false, false, GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, true},
        {6, false, false, GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_ONE, false},
        {6, true, false, GX_BM_BLEND, GX_BL_INVDSTALPHA, GX_BL_ONE, false},
        {6, false, true, GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, true},
        {7, false, false, GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, true},
    };
    const platform::gx::State& gx = platform::gx::GetState();
    for (const Case& c : cases)
    {
        // Both switches are set for each row, so a row does not depend on the one before it.
        goHGRenderStateMgr.EnableStencilRead(c.mStencil ? 1 : 0);
        c.mTransparency ? goHGRenderStateMgr.EnableTransparency() : goHGRenderStateMgr.DisableTransparency();
        sHGMaterial m = Material(255, 255, 255, 255, 1.0f);
        m.muBlendType = c.mType;
        HGPipelineWII::TevSetup_Default(m, 0, false, false, false, HGPipelineWII::kPipeEffectNone);
        EXPECT_EQ(gx.blend[0], c.mMode) << c.mType << " " << c.mStencil << " " << c.mTransparency;
        EXPECT_EQ(gx.blend[1], c.mSrc) << c.mType << " " << c.mStencil << " " << c.mTransparency;
        EXPECT_EQ(gx.blend[2], c.mDst) << c.mType << " " << c.mStencil << " " << c.mTransparency;
        EXPECT_EQ(gx.fogType, (uint32_t)GX_FOG_PERSP_LIN);
        EXPECT_EQ(gx.fogColor.r, c.mCameraFogColour ? 127u : 0u) << c.mType;
        EXPECT_EQ(gx.fogColor.b, c.mCameraFogColour ? 255u : 0u) << c.mType;
    }
    goHGRenderStateMgr.EnableStencilRead(0);
    goHGRenderStateMgr.DisableTransparency();
}

TEST_F(TevTest, PackedCoordinatesComeOutOfTextureMatrixZeroWhenCompressionIsOn)
{
    HGTexture texture(3);
    texture.Create(8, 8, 32, 0);
    texture.GetPixels(true);
    sHGMaterial m = Material(255, 255, 255, 255, 1.0f);
    m.muLayerCount = 2;
    m.maLayers[0].mpTexture = m.maLayers[1].mpTexture = &texture;
    const platform::gx::State& gx = platform::gx::GetState();
    for (uint32_t mode : {0u, (uint32_t)HGPipelineWII::kCompressUnskinned})
    {
        for (bool compressed : {false, true})
        {
            HGPipelineWII::sVertexCompressMode = mode;
            HGPipelineWII::TevSetup_Default(m, 0, false, false, compressed, HGPipelineWII::kPipeEffectNone);
            // The matrix is needed only when the mode is on and the mesh itself is packed; the
            // other three combinations leave the coordinates as they are.
            const uint32_t expected = mode != 0 && compressed ? (uint32_t)GX_TEXMTX0 : (uint32_t)GX_IDENTITY;
            EXPECT_EQ(gx.texGen[0].mtx, expected);
            EXPECT_EQ(gx.texGen[1].mtx, expected);
        }
    }
    HGPipelineWII::sVertexCompressMode = 0;
}

TEST_F(TevTest, TheSphereMapEffectAddsLayerOneThroughTheNormal)
{
    HGTexture base(4), shine(5);
    for (HGTexture* t : {&base, &shine})
    {
        t->Create(8, 8, 32, 0);
        t->GetPixels(true);
    }
    sHGMaterial m = Material(255, 255, 255, 255, 1.0f);
    // The count stays at one although layer 1 has a texture: the effect takes that layer itself,
    // without it being counted.
    m.muLayerCount = 1;
    m.maLayers[0].mpTexture = &base;
    m.maLayers[1].mpTexture = &shine;
    HGPipelineWII::TevSetup_Default(m, 0, false, false, false, HGPipelineWII::kPipeEffectSphereMap);
    const platform::gx::State& gx = platform::gx::GetState();
    EXPECT_EQ(gx.numTexGens, 2u);
    EXPECT_EQ(gx.texGen[1].src, (uint8_t)GX_TG_NRM);
    EXPECT_EQ(gx.texGen[1].mtx, (uint32_t)GX_TEXMTX1);
    EXPECT_EQ(gx.texMap[1].image, shine.GetPixels(false));
    TevInputs in = {};
    // Red is 0.5 x 1 + 0.25 = 0.75 and green is 0.5 x 1 + 0.125 = 0.625. The second texture's zero
    // alpha shows that the result's alpha comes from the base.
    in.mTex[0] = RGBA{{0.5, 0.5, 0.5, 0.75}};
    in.mTex[1] = RGBA{{0.25, 0.125, 0.0, 0.0}};
    const RGBA got = EvaluateTev(gx, in);
    EXPECT_NEAR(got.c[0], 0.75, 1e-9);  // base x white + shine
    EXPECT_NEAR(got.c[1], 0.625, 1e-9);
    EXPECT_NEAR(got.c[3], 0.75, 1e-9);  // the base's alpha
}

TEST_F(TevTest, ASetUpIsSentOnlyWhenItDiffersFromTheLast)
{
    // Counts two calls that belong to sending a TEV set-up. Zero since the given mark means that
    // the set-up was skipped.
    const auto tevCalls = [](size_t from)
    { return gfxtest::Calls("GXSetTevColorIn", from).size() + gfxtest::Calls("GXSetNumTevStages", from).size(); };
    sHGMaterial m = Material(10, 20, 30, 255, 1.0f);
    // Establishes the set-up that the next call repeats; the mark is taken afterwards so that this
    // one is not counted.
    HGPipelineWII::TevSetup_Default(m, 0, true, false, false, HGPipelineWII::kPipeEffectNone);
    size_t mark = gfxtest::Mark();
    HGPipelineWII::TevSetup_Default(m, 0, true, false, false, HGPipelineWII::kPipeEffectNone);
    EXPECT_EQ(tevCalls(mark), 0u);
    EXPECT_EQ(gfxtest::Calls("GXSetCullMode", mark).size(), 1u);  // culling and blending always go out
    EXPECT_EQ(gfxtest::Calls("GXSetBlendMode", mark).size(), 1u);
    m.maColor[0] = 11;  // another register colour
    mark = gfxtest::Mark();
    HGPipelineWII::TevSetup_Default(m, 0, true, false, false, HGPipelineWII::kPipeEffectNone);
    EXPECT_GT(tevCalls(mark), 0u);
    // Clearing the recorded set-up forces a full send even though the material has not changed
    // since the last call. Code that programs the TEV directly has to do the same.
    HGPipelineWII::eTevSetup = HGPipelineWII::kTevSetupNone;  // someone else set the TEV
    mark = gfxtest::Mark();
    HGPipelineWII::TevSetup_Default(m, 0, true, false, false, HGPipelineWII::kPipeEffectNone);
    EXPECT_GT(tevCalls(mark), 0u);

    // The shadow set-up: once, again after a default set-up or a camera clear.
    mark = gfxtest::Mark();
    HGPipelineWII::TevSetup_Shadow(m);
    HGPipelineWII::TevSetup_Shadow(m);
    EXPECT_EQ(gfxtest::Calls("GXSetNumTevStages", mark).size(), 1u);
    // The default set-up replaces the shadow one, so the next shadow call has to send its stages
    // again.
    HGPipelineWII::TevSetup_Default(m, 0, true, false, false, HGPipelineWII::kPipeEffectNone);
    mark = gfxtest::Mark();
    HGPipelineWII::TevSetup_Shadow(m);
    EXPECT_EQ(gfxtest::Calls("GXSetNumTevStages", mark).size(), 1u);
    HGCamera camera;
    DTTransfo transform;
    camera.SetTransfo(&transform);
    camera.Initialize(nullptr, nullptr);
    camera.Begin(&transform);
    camera.Clear();
    // Taken after the clear, so commands issued by the camera itself do not enter the count.
    mark = gfxtest::Mark();
    HGPipelineWII::TevSetup_Shadow(m);
    EXPECT_EQ(gfxtest::Calls("GXSetNumTevStages", mark).size(), 1u);
}
