// The mesh pipeline's material set-up: lighting channels, texture coordinates and maps, TEV stages,
// blending and fog.
#include <cstring>

#include "Engine/Libraries/H/Graphics/HGCamera_BC.h"
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/HGLight.h"
#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGPalette.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"
#include "Platform/GX/GX.h"

// Tells which set-up the hardware holds at present. TevSetup_Default and TevSetup_Shadow both skip
// sending on the strength of it, so code that changes channels or TEV stages by itself has to
// reset it.
uint32_t HGPipelineWII::eTevSetup = HGPipelineWII::kTevSetupNone;
uint32_t HGPipelineWII::msuiTevStatesCount = 0;

namespace
{
// Clamps before converting, since a float outside the range of a byte has no defined conversion.
// Fractions are cut off: 0.5 * 255 = 127.5 becomes 127.
uint8_t Byte(float v)
{
    return v <= 0.0f ? 0 : v >= 255.0f ? 255 : (uint8_t)v;
}

// Everything of a default set-up that reaches the channels, texture units and TEV, so that a set-up equal
// to the last one sent can be left out. Plain bytes and words only: two programs compare with memcmp.
struct TevProgram
{
    // The arguments of one GXSetChanCtrl call, kept as words so that the struct has no padding for
    // memcmp to trip over.
    struct Chan
    {
        uint32_t mChannel, mEnable, mAmbSrc, mMatSrc, mLightMask, mDiffFn, mAttnFn;
    };
    // One TEV stage in 16 bytes. mPad names the two spare bytes, so they are zeroed and compared
    // like the others.
    struct Stage
    {
        uint8_t mCoord, mMap, mChannel, mRasSwap;
        uint8_t mColorIn[4];
        uint8_t mAlphaIn[4];
        uint8_t mOp, mOut, mPad[2];
    };
    struct TexGen
    {
        uint32_t mSrc, mMtx;
    };

    uint8_t mAmbColor[4];
    // A flag in a whole word, which avoids padding bytes. It is set only when the material source
    // is a register and not the vertex colour.
    uint32_t mHasMatColor;
    uint8_t mMatColor[4];
    // Counts the channel controls to send, which differs from mNumChans: colour 0 and alpha 0 have
    // a control each but form a single channel.
    uint32_t mChanCount;
    Chan mChans[3];
    uint32_t mNumChans;
    uint32_t mNumTexGens;
    TexGen mTexGens[GX_MAX_TEXCOORD];
    // Can be smaller than the number of coordinates, as a layer without a texture loads no map.
    uint32_t mTexMapCount;
    uint32_t mTexMapIds[4];
    // Held by value, so a texture whose object changed makes the program differ from the last one
    // sent.
    GXTexObj mTexObjs[4];
    uint32_t mTlutCount;  // a set-up that loads palettes is always sent: their colours may have changed
    uint32_t mTevColorSet;  // bit r: register r + 1 is set
    uint8_t mTevColors[3][4];
    uint32_t mSwapTables;   // the red, green and blue broadcasts of two-colour layering
    uint32_t mStageCount;
    Stage mStages[GX_MAX_TEVSTAGE];

    // Register 0 to 2 here is what the stages read as C0 to C2 and A0 to A2. The bit lets Send
    // leave registers alone that this program does not set.
    void SetTevColor(uint32_t reg, GXColor c)
    {
        mTevColorSet |= 1u << reg;
        std::memcpy(mTevColors[reg], &c, 4);
    }
    void AddChan(GXChannelID chan, bool enable, GXColorSrc amb, GXColorSrc mat, uint32_t lights, GXDiffuseFn diff,
                 GXAttnFn attn)
    {
        mChans[mChanCount++] = Chan{(uint32_t)chan, enable ? 1u : 0u, (uint32_t)amb, (uint32_t)mat, lights,
                                    (uint32_t)diff, (uint32_t)attn};
    }
    // A stage that adds with no bias, scale 1, clamping; colour and alpha take the same operation and output.
    void AddStage(GXTexCoordID coord, GXTexMapID map, GXChannelID channel, GXTevColorArg a, GXTevColorArg b,
                  GXTevColorArg c, GXTevColorArg d, GXTevAlphaArg aa, GXTevAlphaArg ab, GXTevAlphaArg ac,
                  GXTevAlphaArg ad, GXTevOp op = GX_TEV_ADD, GXTevRegID out = GX_TEVPREV, uint32_t rasSwap = 0)
    {
        // Stages run in the order they are added. Each computes d + (1 - c) * a + c * b, or d
        // minus that blend with GX_TEV_SUB, and later stages read the result as CPREV and APREV
        // unless another output is given. The longest program built here has eight stages: five
        // for layers, then modifiers, sphere map and vertex colour.
        Stage& s = mStages[mStageCount++];
        s.mCoord = (uint8_t)coord;
        s.mMap = (uint8_t)map;
        s.mChannel = (uint8_t)channel;
        s.mRasSwap = (uint8_t)rasSwap;
        const uint8_t colour[4] = {(uint8_t)a, (uint8_t)b, (uint8_t)c, (uint8_t)d};
        const uint8_t alpha[4] = {(uint8_t)aa, (uint8_t)ab, (uint8_t)ac, (uint8_t)ad};
        std::memcpy(s.mColorIn, colour, 4);
        std::memcpy(s.mAlphaIn, alpha, 4);
        s.mOp = (uint8_t)op;
        s.mOut = (uint8_t)out;
    }

    // Replays the whole program and leaves out only the optional parts: material colour, unset
    // registers and swap tables. It does not touch blending, fog or culling, which are set on each
    // call outside the program.
    void Send() const
    {
        GXColor c;
        std::memcpy(&c, mAmbColor, 4);
        GXSetChanAmbColor(GX_COLOR0A0, c);
        if (mHasMatColor != 0)
        {
            std::memcpy(&c, mMatColor, 4);
            GXSetChanMatColor(GX_COLOR0A0, c);
        }
        for (uint32_t i = 0; i < mChanCount; ++i)
        {
            const Chan& ch = mChans[i];
            GXSetChanCtrl((GXChannelID)ch.mChannel, (GXBool)ch.mEnable, (GXColorSrc)ch.mAmbSrc, (GXColorSrc)ch.mMatSrc,
                          ch.mLightMask, (GXDiffuseFn)ch.mDiffFn, (GXAttnFn)ch.mAttnFn);
        }
        GXSetNumChans((uint8_t)mNumChans);
        GXSetNumTexGens((uint8_t)mNumTexGens);
        for (uint32_t i = 0; i < mNumTexGens; ++i)
        {
            GXSetTexCoordGen((GXTexCoordID)i, GX_TG_MTX2x4, (GXTexGenSrc)mTexGens[i].mSrc, mTexGens[i].mMtx);
        }
        for (uint32_t i = 0; i < mTexMapCount; ++i)
        {
            GXLoadTexObj(&mTexObjs[i], (GXTexMapID)mTexMapIds[i]);
        }
        for (uint32_t r = 0; r < 3; ++r)
        {
            if ((mTevColorSet & (1u << r)) != 0)
            {
                std::memcpy(&c, mTevColors[r], 4);
                GXSetTevColor((GXTevRegID)(GX_TEVREG0 + r), c);
            }
        }
        if (mSwapTables != 0)
        {
            // Table 0 is not changed here, and stages without a swap of their own rely on it
            // passing the channels through in order.
            GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_RED);
            GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN);
            GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE);
        }
        for (uint32_t i = 0; i < mStageCount; ++i)
        {
            const Stage& s = mStages[i];
            const GXTevStageID stage = (GXTevStageID)i;
            GXSetTevOrder(stage, (GXTexCoordID)s.mCoord, (GXTexMapID)s.mMap, (GXChannelID)s.mChannel);
            // The swap applies to the rasterised colour only; the texture uses table 0.
            GXSetTevSwapMode(stage, (GXTevSwapSel)s.mRasSwap, GX_TEV_SWAP0);
            GXSetTevColorIn(stage, (GXTevColorArg)s.mColorIn[0], (GXTevColorArg)s.mColorIn[1],
                            (GXTevColorArg)s.mColorIn[2], (GXTevColorArg)s.mColorIn[3]);
            GXSetTevAlphaIn(stage, (GXTevAlphaArg)s.mAlphaIn[0], (GXTevAlphaArg)s.mAlphaIn[1],
                            (GXTevAlphaArg)s.mAlphaIn[2], (GXTevAlphaArg)s.mAlphaIn[3]);
            GXSetTevColorOp(stage, (GXTevOp)s.mOp, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, (GXTevRegID)s.mOut);
            GXSetTevAlphaOp(stage, (GXTevOp)s.mOp, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, (GXTevRegID)s.mOut);
        }
        GXSetNumTevStages((uint8_t)mStageCount);
    }
};

// The program being built (shared with the layer helpers) and the one sent last.
TevProgram gProgram;
// Describes the hardware only while eTevSetup is kTevSetupDefault; a shadow set-up in between
// makes it stale.
TevProgram gSent;
}  // namespace

// Sets blending and fog together because the fog colour depends on the blend type. Both set-ups
// call it before they decide whether to skip the rest, so it takes effect for each mesh.
void HGPipelineWII::SetBlendMode(const sHGMaterial& material, const HGCamera_BC* camera)
{
    const HGRenderStateMgr& rs = goHGRenderStateMgr;
    uint32_t type = material.muBlendType;
    // Global transparency turns all types except 1 and 2 into ordinary alpha blending, so type 6
    // loses its additive form as well.
    if (rs.IsTransparencyEnabled() && type != 1 && type != 2)
    {
        type = 3;
    }
    HGRenderStateMgr_SP::FogParameters fog;
    if (camera != nullptr)
    {
        camera->GetFogDistances(fog.mfStart, fog.mfEnd);
        camera->GetClipPlanes(fog.mfNear, fog.mfFar);
        // The fog curve must fit the projection, because depth is distributed differently in a
        // perspective and an orthographic view.
        if ((camera->GetFlags() & HGCamera_BC::kFlagFog) != 0)
        {
            fog.muType = camera->GetProjectionType() == HGCamera_BC::kPerspective ? GX_FOG_PERSP_LIN : GX_FOG_ORTHO_LIN;
        }
        // Types 1, 2 and 6 add to or subtract from the picture and keep the fog colour
        // FogParameters starts with. With the camera's colour, each such mesh would add or take
        // away the fog once more on top of what is already there.
        if (type != 1 && type != 2 && type != 6)
        {
            fog.maColor[0] = (uint8_t)(255.0f * camera->mFogColor[0]);
            fog.maColor[1] = (uint8_t)(255.0f * camera->mFogColor[1]);
            fog.maColor[2] = (uint8_t)(255.0f * camera->mFogColor[2]);
        }
    }
    const bool stencil = rs.GetStencilTest() != 0;
    switch (type)
    {
        case 1:
            // With the stencil test on, the alpha in the frame buffer acts as the mask: the source
            // is scaled by 1 minus it, so pixels with full alpha receive nothing.
            GXSetBlendMode(GX_BM_BLEND, stencil ? GX_BL_INVDSTALPHA : GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
            break;
        case 2:
            // GX subtracts the source from the frame buffer in this mode and ignores the two
            // factors.
            GXSetBlendMode(GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
            break;
        case 3:
        case 5:
            GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
            break;
        case 6:
            // Here the mask takes the place of the source alpha, so with the stencil test on the
            // mesh's own alpha no longer weighs what is added.
            GXSetBlendMode(GX_BM_BLEND, stencil ? GX_BL_INVDSTALPHA : GX_BL_SRCALPHA, GX_BL_ONE, GX_LO_CLEAR);
            break;
        default:
            GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
            break;
    }
    // Sent even without a camera, with the initial values, so fog from an earlier mesh does not
    // carry over.
    goHGRenderStateMgr.SetFogParams(fog);
}

void HGPipelineWII::TevSetup_TextureMulti_1Color(const sHGMaterial& material, uint32_t& stage, uint32_t layers)
{
    TevProgram& p = gProgram;
    // The first layer enters through d alone and passes unchanged into the stages behind it.
    p.AddStage(GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC, GX_CA_ZERO,
               GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
    for (uint32_t i = 1; i < layers; ++i)
    {
        const GXTexCoordID coord = (GXTexCoordID)i;
        const GXTexMapID map = (GXTexMapID)i;
        switch (material.maLayers[i].muBlendMode)
        {
            case 0:
            case 3:
                // Blends towards the layer by its own alpha and keeps the alpha so far. A previous
                // value of 0.2, a texel of 0.8 and an alpha of 0.25 give 0.15 + 0.2 = 0.35.
                p.AddStage(coord, map, GX_COLOR0A0, GX_CC_CPREV, GX_CC_TEXC, GX_CC_TEXA, GX_CC_ZERO, GX_CA_ZERO,
                           GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
                break;
            case 8:
                // Multiplies colour by colour and alpha by alpha.
                p.AddStage(coord, map, GX_COLOR0A0, GX_CC_ZERO, GX_CC_CPREV, GX_CC_TEXC, GX_CC_ZERO, GX_CA_ZERO,
                           GX_CA_APREV, GX_CA_TEXA, GX_CA_ZERO);
                break;
            case 1:
                // Adds the texel scaled by its alpha; the default case below subtracts the same
                // product.
                p.AddStage(coord, map, GX_COLOR0A0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_TEXA, GX_CC_CPREV, GX_CA_ZERO,
                           GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
                break;
            default:
                p.AddStage(coord, map, GX_COLOR0A0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_TEXA, GX_CC_CPREV, GX_CA_ZERO,
                           GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV, GX_TEV_SUB);
                break;
        }
    }
    stage = p.mStageCount;
}

void HGPipelineWII::TevSetup_TextureMulti_2Color(const sHGMaterial& material, uint32_t& stage, uint32_t layers)
{
    TevProgram& p = gProgram;
    // Swap tables 1 to 3 broadcast the red, green and blue of the second vertex colour: each layer's weight.
    p.mSwapTables = 1;
    // Red is copied into all four channels, so RASC and RASA both read the first layer's weight.
    p.AddStage(GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR1A1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, GX_CA_ZERO,
               GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO, GX_TEV_ADD, GX_TEVPREV, GX_TEV_SWAP1);
    for (uint32_t i = 1; i < layers; ++i)
    {
        const GXTexCoordID coord = (GXTexCoordID)i;
        const GXTexMapID map = (GXTexMapID)i;
        // Layer 1 takes green through table 2 and layer 2 blue through table 3. With at most three
        // layers the sum stays within the four tables.
        const uint32_t swap = GX_TEV_SWAP1 + i;
        switch (material.maLayers[i].muBlendMode)
        {
            case 0:
                // Blends colour and alpha by the vertex weight: at 0.25 the result is three
                // quarters of the layers so far and one quarter of this one.
                p.AddStage(coord, map, GX_COLOR1A1, GX_CC_CPREV, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, GX_CA_APREV,
                           GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO, GX_TEV_ADD, GX_TEVPREV, swap);
                break;
            case 3:
                // The layer's alpha times the weight, then a blend by it.
                p.AddStage(coord, map, GX_COLOR1A1, GX_CC_ZERO, GX_CC_TEXA, GX_CC_RASA, GX_CC_ZERO, GX_CA_ZERO,
                           GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO, GX_TEV_ADD, GX_TEVREG0, swap);
                // A0 is the product that the stage before left in register 0. The register is free
                // for this because only the single-layer and untextured programs keep a constant
                // in it.
                p.AddStage(coord, map, GX_COLOR1A1, GX_CC_CPREV, GX_CC_TEXC, GX_CC_A0, GX_CC_ZERO, GX_CA_APREV,
                           GX_CA_TEXA, GX_CA_A0, GX_CA_ZERO, GX_TEV_ADD, GX_TEVPREV, swap);
                break;
            case 8:
                // Scales the layer by its weight into register 0, then multiplies the layers so
                // far by that. A weight of 0 therefore gives black, not an unchanged picture.
                p.AddStage(coord, map, GX_COLOR1A1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, GX_CA_ZERO,
                           GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO, GX_TEV_ADD, GX_TEVREG0, swap);
                p.AddStage(coord, map, GX_COLOR1A1, GX_CC_ZERO, GX_CC_CPREV, GX_CC_C0, GX_CC_ZERO, GX_CA_ZERO,
                           GX_CA_APREV, GX_CA_A0, GX_CA_ZERO, GX_TEV_ADD, GX_TEVPREV, swap);
                break;
            case 1:
                // The layer is added in proportion to its weight, in alpha too, unlike the
                // one-colour version, which keeps the alpha.
                p.AddStage(coord, map, GX_COLOR1A1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_CPREV, GX_CA_ZERO,
                           GX_CA_TEXA, GX_CA_RASA, GX_CA_APREV, GX_TEV_ADD, GX_TEVPREV, swap);
                break;
            default:
                p.AddStage(coord, map, GX_COLOR1A1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_CPREV, GX_CA_ZERO,
                           GX_CA_TEXA, GX_CA_RASA, GX_CA_APREV, GX_TEV_SUB, GX_TEVPREV, swap);
                break;
        }
    }
    stage = p.mStageCount;
}

// Builds the complete program in gProgram, compares it with the last one sent and issues the GX
// calls only if something differs. Culling, blending, fog and palettes go out directly, so they
// take effect even when the program is skipped.
void HGPipelineWII::TevSetup_Default(const sHGMaterial& material, uint32_t lightMask, bool vertexColour,
                                     bool twoVertexColours, bool compressedTexCoords, PipeEffects effects)
{
    TevProgram& p = gProgram;
    // Needed for the memcmp at the end: it clears what the last build left in unused array
    // entries, which would otherwise make equal programs look different.
    std::memset(&p, 0, sizeof(p));
    const uint32_t layers = material.muLayerCount < 3 ? material.muLayerCount : 3;
    // A texture not built yet (no pixels) draws as none: its stage would sample an empty map.
    const bool textured = material.muLayerCount >= 1 && material.maLayers[0].mpTexture != nullptr &&
                          material.maLayers[0].mpTexture->GetPixels(false) != nullptr;
    HGRenderStateMgr& rs = goHGRenderStateMgr;
    rs.SetCullingMode(material.muCulling == 0 ? GX_CULL_FRONT : material.muCulling == 1 ? GX_CULL_BACK : GX_CULL_NONE);

    // Lights: ambient ones add to the ambient colour, at most two others light the channel.
    float ambient[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t gxLights = 0, joined = 0;
    if (lightMask != 0)
    {
        HGLight* lights[8];
        unsigned long count = 0;
        HGGraphicsMgr::GetInstance()->GetActiveLights(lights, count);
        for (uint32_t i = 0; i < count; ++i)
        {
            // Bit i of the mask stands for entry i of the active lights.
            if ((lightMask & (1u << i)) == 0 || lights[i] == nullptr)
            {
                continue;
            }
            if (lights[i]->meType == HGLight_BC::kAmbient)
            {
                // Intensity scales the colour but not the alpha. The sums may pass 1 and are
                // clamped after the loop.
                ambient[0] += lights[i]->mfIntensity * lights[i]->moColor.r;
                ambient[1] += lights[i]->mfIntensity * lights[i]->moColor.g;
                ambient[2] += lights[i]->mfIntensity * lights[i]->moColor.b;
                ambient[3] += lights[i]->moColor.a;
            }
            else if (joined < 2)
            {
                // The bit is passed on as the GX light mask, so active light i has to be loaded as
                // GX light i. Further lights after two have joined are left out.
                gxLights |= 1u << i;
                ++joined;
            }
        }
    }
    const bool lit = gxLights != 0;
    for (float& a : ambient)
    {
        a = a < 0.0f ? 0.0f : a > 1.0f ? 1.0f : a;
    }
    SetBlendMode(material, HGCamera_BC::mpoCurrentCamera);

    DTColor mul, add;
    rs.GetColorModifiers(mul, add);
    // True as soon as one factor is below 1 or one addend above 0; otherwise the extra stage would
    // change nothing and is saved.
    const bool modifiers = !(mul.r >= 1.0f && mul.g >= 1.0f && mul.b >= 1.0f && mul.a >= 1.0f && add.r <= 0.0f &&
                             add.g <= 0.0f && add.b <= 0.0f && add.a <= 0.0f);
    const GXColor mulBytes = {Byte(mul.r * 255.0f), Byte(mul.g * 255.0f), Byte(mul.b * 255.0f), Byte(mul.a * 255.0f)};
    const GXColor addBytes = {Byte(add.r * 255.0f), Byte(add.g * 255.0f), Byte(add.b * 255.0f), Byte(add.a * 255.0f)};
    const uint8_t ambientBytes[4] = {Byte(ambient[0] * 255.0f), Byte(ambient[1] * 255.0f), Byte(ambient[2] * 255.0f),
                                     Byte(ambient[3] * 255.0f)};
    std::memcpy(p.mAmbColor, ambientBytes, 4);

    // The material colour as a register: modifiers applied, intensity on R, G and B.
    const float k = material.mfIntensity;
    // The material colour is already on the 0 to 255 scale, so the addend is used in bytes: a
    // factor of 0.5, a colour of 200 at intensity 1 and an addend of 20 give 120.
    const GXColor registerColor = {Byte(mul.r * (material.maColor[0] * k) + addBytes.r),
                                   Byte(mul.g * (material.maColor[1] * k) + addBytes.g),
                                   Byte(mul.b * (material.maColor[2] * k) + addBytes.b),
                                   Byte(mul.a * material.maColor[3] + addBytes.a)};
    if (vertexColour)
    {
        p.AddChan(GX_COLOR0, lit, GX_SRC_REG, GX_SRC_VTX, gxLights, GX_DF_CLAMP, GX_AF_SPOT);
        // Alpha has a control of its own with lighting off, so that lights change the colour
        // without making the mesh more or less transparent.
        p.AddChan(GX_ALPHA0, false, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
        if (twoVertexColours && layers > 1)
        {
            p.AddChan(GX_COLOR1A1, false, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
        }
    }
    else
    {
        p.mHasMatColor = 1;
        std::memcpy(p.mMatColor, &registerColor, 4);
        p.AddChan(GX_COLOR0, lit, GX_SRC_REG, GX_SRC_REG, gxLights, GX_DF_CLAMP, GX_AF_SPOT);
        p.AddChan(GX_ALPHA0, false, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    }

    uint32_t s = 0;
    if (textured)
    {
        p.mNumChans = twoVertexColours ? 2 : 1;
        p.mNumTexGens = layers;
        // Packed coordinates come out of texture matrix 0, which the draw loads with their dequantisation.
        const uint32_t texMtx =
            compressedTexCoords && (sVertexCompressMode & kCompressUnskinned) != 0 ? GX_TEXMTX0 : GX_IDENTITY;
        uint32_t nextTlut = 0;
        const auto loadLayer = [&](uint32_t i, uint32_t map)
        {
            const HGTextureParam& layer = material.maLayers[i];
            HGTexture* texture = layer.mpTexture;
            if (texture == nullptr)
            {
                return;
            }
            uint32_t tlut = GX_TLUT0;
            HGPalette* palette = texture->GetPalette();
            if (palette != nullptr && palette->GetEntryCount() != 0)
            {
                tlut = nextTlut++;
                ++p.mTlutCount;
                // Goes to the hardware at once instead of into the program, and ahead of the
                // texture object that refers to it. Each palette gets the next slot, so layers do
                // not overwrite one another's.
                GXLoadTlut(palette->GetTlutObj(), tlut);
            }
            GXTexObj* object = texture->InitTexObj(&layer, tlut);
            if (object != nullptr)
            {
                p.mTexMapIds[p.mTexMapCount] = map;
                p.mTexObjs[p.mTexMapCount++] = *object;
            }
        };
        for (uint32_t i = 0; i < layers; ++i)
        {
            // All layers sample with the first coordinate set, run through the same matrix.
            p.mTexGens[i] = TevProgram::TexGen{GX_TG_TEX0, texMtx};
            loadLayer(i, i);
        }
        if (layers == 1)
        {
            // Leaves the modifiers out because a stage of their own applies them further down;
            // registerColor would apply them twice. The alpha of 255 keeps the texture's alpha as
            // it is.
            const GXColor c = {Byte(material.maColor[0] * k), Byte(material.maColor[1] * k),
                               Byte(material.maColor[2] * k), 255};
            p.SetTevColor(0, c);
            p.AddStage(GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_C0, GX_CC_ZERO,
                       GX_CA_ZERO, GX_CA_TEXA, GX_CA_A0, GX_CA_ZERO);
            s = p.mStageCount;
        }
        else if (twoVertexColours)
        {
            TevSetup_TextureMulti_2Color(material, s, layers);
        }
        else
        {
            TevSetup_TextureMulti_1Color(material, s, layers);
        }
        if (modifiers)
        {
            // Registers 1 and 2, since register 0 may hold the material colour or a layer's
            // intermediate product. The stage multiplies the result so far by the first and adds
            // the second.
            p.SetTevColor(1, mulBytes);
            p.SetTevColor(2, addBytes);
            p.AddStage(GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL, GX_CC_ZERO, GX_CC_CPREV, GX_CC_C1, GX_CC_C2,
                       GX_CA_ZERO, GX_CA_APREV, GX_CA_A1, GX_CA_A2);
        }
        if (effects == kPipeEffectSphereMap)
        {
            p.mNumTexGens = 2;
            // The coordinate comes from the normal through texture matrix 1, which is not loaded
            // here and must be in place before the draw.
            p.mTexGens[1] = TevProgram::TexGen{GX_TG_NRM, GX_TEXMTX1};
            // With a single layer, map 1 is still free and is loaded from the material's second
            // layer entry, even though muLayerCount does not include it.
            if (layers < 2)
            {
                loadLayer(1, 1);
            }
            // With c at zero the texel passes through a at full strength and is added to the
            // colour; alpha stays as it was.
            p.AddStage(GX_TEXCOORD1, GX_TEXMAP1, GX_COLOR0A0, GX_CC_TEXC, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV,
                       GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        }
        // Comes last so that the vertex colour, with any lighting in it, also scales the
        // reflection and the added modifier colour.
        if (vertexColour)
        {
            p.AddStage(GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0, GX_CC_ZERO, GX_CC_CPREV, GX_CC_RASC, GX_CC_ZERO,
                       GX_CA_ZERO, GX_CA_APREV, GX_CA_RASA, GX_CA_ZERO);
        }
    }
    else
    {
        p.mNumChans = 1;
        p.mNumTexGens = 0;
        if (vertexColour)
        {
            // Here registerColor already contains the modifiers, so the untextured program needs
            // no stage for them.
            p.SetTevColor(0, registerColor);
            p.AddStage(GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0, GX_CC_ZERO, GX_CC_C0, GX_CC_RASC, GX_CC_ZERO,
                       GX_CA_ZERO, GX_CA_A0, GX_CA_RASA, GX_CA_ZERO);
        }
        else
        {
            // Without a texture or vertex colour the channel output is the finished colour, as the
            // register colour went in as its material.
            p.AddStage(GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC,
                       GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
        }
    }
    (void)s;
    msuiTevStatesCount = p.mStageCount;
    // A skip needs all three: the hardware still holds a default set-up, no palette was loaded,
    // and the bytes are equal.
    if (eTevSetup == kTevSetupDefault && p.mTlutCount == 0 && std::memcmp(&p, &gSent, sizeof(p)) == 0)
    {
        return;
    }
    p.Send();
    gSent = p;
    eTevSetup = kTevSetupDefault;
}

void HGPipelineWII::TevSetup_Shadow(const sHGMaterial& material)
{
    SetBlendMode(material, HGCamera_BC::mpoCurrentCamera);
    // Nothing below depends on the material, so the state alone tells that the hardware is already
    // set up and no comparison is needed.
    if (eTevSetup == kTevSetupShadow)
    {
        return;
    }
    eTevSetup = kTevSetupShadow;
    GXSetNumChans(1);
    GXSetNumTevStages(1);
    GXSetNumTexGens(0);
    const GXColor white = {255, 255, 255, 255};
    GXSetChanMatColor(GX_COLOR0A0, white);
    // Lighting is off and the source is the register, so each pixel comes out opaque white and the
    // blend mode decides what that does to the picture.
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    // Puts stage 0 back on table 0, because a two-colour program may have left it reading a single
    // broadcast channel.
    GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    msuiTevStatesCount = 1;
}
