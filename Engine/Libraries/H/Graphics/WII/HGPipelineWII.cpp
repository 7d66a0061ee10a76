#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"

#include "Engine/Libraries/H/Graphics/HGCamera_BC.h"
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/HGLight.h"
#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGPalette.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Libraries/Base/Debug/DTAssert.h"
#include "Platform/GX/GX.h"

uint32_t HGPipelineWII::eTevSetup = 0;
uint32_t HGPipelineWII::msuiTevStatesCount = 0;

namespace
{
uint8_t Byte(float v)
{
    return v <= 0.0f ? 0 : v >= 255.0f ? 255 : (uint8_t)v;
}

void Stage(uint32_t s, GXTexCoordID coord, GXTexMapID map, GXChannelID channel, GXTevColorArg a, GXTevColorArg b,
           GXTevColorArg c, GXTevColorArg d, GXTevAlphaArg aa, GXTevAlphaArg ab, GXTevAlphaArg ac, GXTevAlphaArg ad,
           GXTevOp op = GX_TEV_ADD)
{
    const GXTevStageID stage = (GXTevStageID)s;
    GXSetTevOrder(stage, coord, map, channel);
    GXSetTevSwapMode(stage, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevColorIn(stage, a, b, c, d);
    GXSetTevAlphaIn(stage, aa, ab, ac, ad);
    GXSetTevColorOp(stage, op, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(stage, op, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
}
}  // namespace

void HGPipelineWII::SetBlendMode(const sHGMaterial& material, const HGCamera_BC* camera)
{
    const HGRenderStateMgr& rs = goHGRenderStateMgr;
    uint32_t type = material.muBlendType;
    if (rs.IsTransparencyEnabled() && type != 1 && type != 2)
    {
        type = 3;
    }
    HGRenderStateMgr_SP::FogParameters fog;
    if (camera != nullptr)
    {
        camera->GetFogDistances(fog.mfStart, fog.mfEnd);
        camera->GetClipPlanes(fog.mfNear, fog.mfFar);
        if ((camera->GetFlags() & HGCamera_BC::kFlagFog) != 0)
        {
            fog.muType = camera->GetProjectionType() == HGCamera_BC::kPerspective ? GX_FOG_PERSP_LIN : GX_FOG_ORTHO_LIN;
        }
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
            GXSetBlendMode(GX_BM_BLEND, stencil ? GX_BL_INVDSTALPHA : GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
            break;
        case 2:
            GXSetBlendMode(GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
            break;
        case 3:
        case 5:
            GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
            break;
        case 6:
            GXSetBlendMode(GX_BM_BLEND, stencil ? GX_BL_INVDSTALPHA : GX_BL_SRCALPHA, GX_BL_ONE, GX_LO_CLEAR);
            break;
        default:
            GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
            break;
    }
    goHGRenderStateMgr.SetFogParams(fog);
}

void HGPipelineWII::TevSetup_Default(const sHGMaterial& material, uint32_t lightMask, bool vertexColour,
                                     bool twoVertexColours, bool compressedTexCoords, PipeEffects effects)
{
    (void)compressedTexCoords;  // vertex compression is the mesh pipeline's; texture coordinates stay as sent
    const uint32_t layers = material.muLayerCount < 3 ? material.muLayerCount : 3;
    const bool textured = material.muLayerCount >= 1 && material.maLayers[0].mpTexture != nullptr;
    DTASSERT_MSG(effects == kPipeEffectNone, "TevSetup_Default: effect %u belongs to the mesh pipeline", effects);
    DTASSERT_MSG(!(textured && twoVertexColours && layers > 1),
                 "TevSetup_Default: several layers with two vertex colours belong to the mesh pipeline");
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
            if ((lightMask & (1u << i)) == 0 || lights[i] == nullptr)
            {
                continue;
            }
            if (lights[i]->meType == HGLight_BC::kAmbient)
            {
                ambient[0] += lights[i]->mfIntensity * lights[i]->moColor.r;
                ambient[1] += lights[i]->mfIntensity * lights[i]->moColor.g;
                ambient[2] += lights[i]->mfIntensity * lights[i]->moColor.b;
                ambient[3] += lights[i]->moColor.a;
            }
            else if (joined < 2)
            {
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
    const bool modifiers = !(mul.r >= 1.0f && mul.g >= 1.0f && mul.b >= 1.0f && mul.a >= 1.0f && add.r <= 0.0f &&
                             add.g <= 0.0f && add.b <= 0.0f && add.a <= 0.0f);
    const GXColor mulBytes = {Byte(mul.r * 255.0f), Byte(mul.g * 255.0f), Byte(mul.b * 255.0f), Byte(mul.a * 255.0f)};
    const GXColor addBytes = {Byte(add.r * 255.0f), Byte(add.g * 255.0f), Byte(add.b * 255.0f), Byte(add.a * 255.0f)};
    const GXColor ambientBytes = {Byte(ambient[0] * 255.0f), Byte(ambient[1] * 255.0f), Byte(ambient[2] * 255.0f),
                                  Byte(ambient[3] * 255.0f)};
    GXSetChanAmbColor(GX_COLOR0A0, ambientBytes);

    // The material colour as a register: modifiers applied, intensity on R, G and B.
    const float k = material.mfIntensity;
    const GXColor registerColor = {Byte(mul.r * (material.maColor[0] * k) + addBytes.r),
                                   Byte(mul.g * (material.maColor[1] * k) + addBytes.g),
                                   Byte(mul.b * (material.maColor[2] * k) + addBytes.b),
                                   Byte(mul.a * material.maColor[3] + addBytes.a)};
    if (vertexColour)
    {
        GXSetChanCtrl(GX_COLOR0, lit ? GX_TRUE : GX_FALSE, GX_SRC_REG, GX_SRC_VTX, gxLights, GX_DF_CLAMP, GX_AF_SPOT);
        GXSetChanCtrl(GX_ALPHA0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
        if (twoVertexColours && layers > 1)
        {
            GXSetChanCtrl(GX_COLOR1A1, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
        }
    }
    else
    {
        GXSetChanMatColor(GX_COLOR0A0, registerColor);
        GXSetChanCtrl(GX_COLOR0, lit ? GX_TRUE : GX_FALSE, GX_SRC_REG, GX_SRC_REG, gxLights, GX_DF_CLAMP, GX_AF_SPOT);
        GXSetChanCtrl(GX_ALPHA0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    }

    uint32_t s = 0;
    if (textured)
    {
        GXSetNumChans(twoVertexColours ? 2 : 1);
        GXSetNumTexGens((uint8_t)layers);
        uint32_t nextTlut = 0;
        for (uint32_t i = 0; i < layers; ++i)
        {
            GXSetTexCoordGen((GXTexCoordID)i, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
            const HGTextureParam& layer = material.maLayers[i];
            HGTexture* texture = layer.mpTexture;
            if (texture == nullptr)
            {
                continue;
            }
            uint32_t tlut = GX_TLUT0;
            HGPalette* palette = texture->GetPalette();
            if (palette != nullptr && palette->GetEntryCount() != 0)
            {
                tlut = nextTlut++;
                GXLoadTlut(palette->GetTlutObj(), tlut);
            }
            GXTexObj* object = texture->InitTexObj(&layer, tlut);
            GXLoadTexObj(object, (GXTexMapID)i);
        }
        if (layers == 1)
        {
            const GXColor c = {Byte(material.maColor[0] * k), Byte(material.maColor[1] * k),
                               Byte(material.maColor[2] * k), 255};
            GXSetTevColor(GX_TEVREG0, c);
            Stage(s++, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_C0, GX_CC_ZERO, GX_CA_ZERO,
                  GX_CA_TEXA, GX_CA_A0, GX_CA_ZERO);
        }
        else
        {
            Stage(s++, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC,
                  GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
            for (uint32_t i = 1; i < layers; ++i)
            {
                const GXTexCoordID coord = (GXTexCoordID)i;
                const GXTexMapID map = (GXTexMapID)i;
                switch (material.maLayers[i].muBlendMode)
                {
                    case 0:
                    case 3:
                        Stage(s++, coord, map, GX_COLOR0A0, GX_CC_CPREV, GX_CC_TEXC, GX_CC_TEXA, GX_CC_ZERO,
                              GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
                        break;
                    case 8:
                        Stage(s++, coord, map, GX_COLOR0A0, GX_CC_ZERO, GX_CC_CPREV, GX_CC_TEXC, GX_CC_ZERO,
                              GX_CA_ZERO, GX_CA_APREV, GX_CA_TEXA, GX_CA_ZERO);
                        break;
                    case 1:
                        Stage(s++, coord, map, GX_COLOR0A0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_TEXA, GX_CC_CPREV,
                              GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
                        break;
                    default:
                        Stage(s++, coord, map, GX_COLOR0A0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_TEXA, GX_CC_CPREV,
                              GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV, GX_TEV_SUB);
                        break;
                }
            }
        }
        if (modifiers)
        {
            GXSetTevColor(GX_TEVREG1, mulBytes);
            GXSetTevColor(GX_TEVREG2, addBytes);
            Stage(s++, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL, GX_CC_ZERO, GX_CC_CPREV, GX_CC_C1, GX_CC_C2,
                  GX_CA_ZERO, GX_CA_APREV, GX_CA_A1, GX_CA_A2);
        }
        if (vertexColour)
        {
            Stage(s++, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0, GX_CC_ZERO, GX_CC_CPREV, GX_CC_RASC, GX_CC_ZERO,
                  GX_CA_ZERO, GX_CA_APREV, GX_CA_RASA, GX_CA_ZERO);
        }
    }
    else
    {
        GXSetNumChans(1);
        GXSetNumTexGens(0);
        if (vertexColour)
        {
            GXSetTevColor(GX_TEVREG0, registerColor);
            Stage(s++, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0, GX_CC_ZERO, GX_CC_C0, GX_CC_RASC, GX_CC_ZERO,
                  GX_CA_ZERO, GX_CA_A0, GX_CA_RASA, GX_CA_ZERO);
        }
        else
        {
            Stage(s++, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC,
                  GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
        }
    }
    msuiTevStatesCount = s;
    GXSetNumTevStages((uint8_t)s);
}
