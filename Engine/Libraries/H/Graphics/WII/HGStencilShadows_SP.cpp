#include "Engine/Libraries/H/Graphics/WII/HGStencilShadows_SP.h"

#include <cstring>

#include "Engine/Libraries/H/Graphics/HGCamera_BC.h"
#include "Engine/Libraries/H/Graphics/HGGPUBuffer.h"
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/WII/HGMtx.h"
#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"
#include "Platform/GX/GX.h"

namespace
{
// The layer's textures: the frame's alpha at full, half and quarter size (intensity texels).
struct Layer
{
    uint8_t* mpBuffer = nullptr;
    uint32_t muiWidth = 0, muiHeight = 0;
    GXTexObj mObject;
};
Layer gLayers[3];

const GXTevOp kCompareA8Greater = (GXTevOp)14;
const GXTevKAlphaSel kK0Red = (GXTevKAlphaSel)0x10, kK0Green = (GXTevKAlphaSel)0x14, kK0Blue = (GXTevKAlphaSel)0x18;

void FrameSize(uint32_t& w, uint32_t& h)
{
    const HGGraphicsMgr* mgr = HGGraphicsMgr::GetInstance();
    w = mgr->GetWidth() != 0 ? mgr->GetWidth() : 640;
    h = mgr->GetHeight() != 0 ? mgr->GetHeight() : 480;
}

// Layer i at 1 / 2^i of the frame, made on first need (or when the frame's size changed).
Layer& Need(uint32_t i)
{
    uint32_t w, h;
    FrameSize(w, h);
    Layer& l = gLayers[i];
    const uint32_t lw = w >> i, lh = h >> i;
    if (l.mpBuffer == nullptr || l.muiWidth != lw || l.muiHeight != lh)
    {
        HGFreeGPUBuffer(l.mpBuffer);
        l.mpBuffer = HGAllocGPUBuffer(GXGetTexBufferSize((uint16_t)lw, (uint16_t)lh, GX_CTF_A8, GX_FALSE, 0));
        l.muiWidth = lw, l.muiHeight = lh;
        GXInitTexObj(&l.mObject, l.mpBuffer, (uint16_t)lw, (uint16_t)lh, GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_FALSE);
        GXInitTexObjLOD(&l.mObject, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
    }
    return l;
}

// The current camera's display area as fractions of the frame (the whole frame without a camera).
void DisplayArea(float& l, float& t, float& w, float& h)
{
    l = 0.0f, t = 0.0f, w = 1.0f, h = 1.0f;
    if (const HGCamera_BC* camera = HGCamera_BC::mpoCurrentCamera)
    {
        camera->GetDisplayArea(l, t, w, h);
    }
}

// A projection over the viewport in unit coordinates (0, 0 top left), an identity position matrix, and
// vertex format 0 with a position and `coords` direct texture coordinates.
void BeginScreenPass(uint32_t coords)
{
    Mtx44 ortho;
    hg::MtxOrtho(ortho, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    GXSetProjection(ortho, GX_ORTHOGRAPHIC);
    Mtx identity;
    hg::MtxIdentity(identity);
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    for (uint32_t c = 0; c < coords; ++c)
    {
        GXSetVtxDesc((GXAttr)(GX_VA_TEX0 + c), GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, (GXAttr)(GX_VA_TEX0 + c), GX_TEX_ST, GX_F32, 0);
    }
    GXSetNumChans(0);
    GXSetNumTexGens((uint8_t)coords);
    for (uint32_t c = 0; c < coords; ++c)
    {
        GXSetTexCoordGen((GXTexCoordID)(GX_TEXCOORD0 + c), GX_TG_MTX2x4, (GXTexGenSrc)(GX_TG_TEX0 + c), GX_IDENTITY);
    }
    GXSetFog(GX_FOG_NONE, 0.0f, 0.0f, 0.0f, 0.0f, GXColor{0, 0, 0, 0});
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetCullMode(GX_CULL_NONE);
}

// A quad over the unit square (x0, y0) to (x1, y1), its coordinates from (0, 0) to (s, t) in each set.
void Quad(float x0, float y0, float x1, float y1, float s, float t, uint32_t coords)
{
    const float corners[4][4] = {{x0, y0, 0.0f, 0.0f}, {x1, y0, s, 0.0f}, {x1, y1, s, t}, {x0, y1, 0.0f, t}};
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    for (const auto& c : corners)
    {
        GXPosition3f32(c[0], c[1], -0.5f);
        for (uint32_t k = 0; k < coords; ++k)
        {
            GXTexCoord2f32(c[2], c[3]);
        }
    }
    GXEnd();
}

// One TEV stage reading coordinate `coord` from map `map`, colour ZERO, alpha (a, b, c, d).
void AlphaStage(uint32_t stage, uint32_t coord, uint32_t map, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c,
                GXTevAlphaArg d, GXTevOp op, GXTevScale scale, bool clamp)
{
    const GXTevStageID s = (GXTevStageID)(GX_TEVSTAGE0 + stage);
    GXSetTevOrder(s, (GXTexCoordID)coord, (GXTexMapID)map, GX_COLOR_NULL);
    GXSetTevSwapMode(s, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevColorIn(s, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO);
    GXSetTevColorOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaIn(s, a, b, c, d);
    GXSetTevAlphaOp(s, op, GX_TB_ZERO, scale, clamp ? GX_TRUE : GX_FALSE, GX_TEVPREV);
}

void CopyInto(Layer& layer, uint32_t left, uint32_t top, uint32_t width, uint32_t height, bool halve)
{
    GXSetTexCopySrc((uint16_t)left, (uint16_t)top, (uint16_t)width, (uint16_t)height);
    GXSetTexCopyDst((uint16_t)layer.muiWidth, (uint16_t)layer.muiHeight, GX_CTF_A8, halve ? GX_TRUE : GX_FALSE);
    GXCopyTex(layer.mpBuffer, GX_FALSE);
    GXInvalidateTexAll();
    GXPixModeSync();
}

uint8_t StrengthByte(float s)
{
    const float v = 255.0f * s;
    return !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : (uint8_t)(int32_t)v;
}

// The state every pass leaves: Z test less-or-equal with writes, colour on, alpha off, blending by alpha
// (source INVSRCALPHA, destination SRCALPHA), and a TEV set-up the next draw sends whole.
void EndState()
{
    goHGRenderStateMgr.SetZMode(1, GX_LEQUAL, 1);
    GXSetColorUpdate(GX_TRUE);
    GXSetAlphaUpdate(GX_FALSE);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_INVSRCALPHA, GX_BL_SRCALPHA, GX_LO_CLEAR);
    HGPipelineWII::eTevSetup = HGPipelineWII::kTevSetupNone;
}
}  // namespace

void HGStencilShadows_SP::BeginStencilShadows(const sHGFXStencilShadowsOptions&)
{
    Need(0);
    float saved[7];
    GXGetProjectionv(saved);
    BeginScreenPass(0);
    GXSetColorUpdate(GX_FALSE);
    GXSetAlphaUpdate(GX_TRUE);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    GXSetNumTevStages(1);
    GXSetTevColor(GX_TEVREG0, GXColor{0, 0, 0, kLitLevel});
    AlphaStage(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A0, GX_TEV_ADD,
               GX_CS_SCALE_1, true);
    Quad(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0);
    GXSetProjectionv(saved);
    EndState();
    // The scene's Z test and writes as its draws expect them.
    uint8_t test, update;
    GXCompare compare;
    goHGRenderStateMgr.GetZMode(test, compare, update);
    GXSetZMode(test, compare, update);
}

void HGStencilShadows_SP::EndStencilShadows(const sHGFXStencilShadowsOptions& options)
{
    if (uiDrawStencilPolys == 0)
    {
        Layer& layer = Need(0);
        float saved[7];
        GXGetProjectionv(saved);
        const bool mask = (options.muiFlags & sHGFXStencilShadowsOptions::kBlur) != 0;
        const uint8_t a = mask ? 0 : StrengthByte(options.mfStrength);
        GXSetAlphaUpdate(GX_TRUE);
        if (mask)
        {
            GXSetColorUpdate(GX_FALSE);
            GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
        }
        else
        {
            GXSetColorUpdate(GX_TRUE);
            GXSetBlendMode(GX_BM_BLEND, GX_BL_ZERO, GX_BL_SRCALPHA, GX_LO_CLEAR);  // frame x drawn alpha
        }
        // The display area's part of the frame's alpha, at the top left of texture 0.
        uint32_t fw, fh;
        FrameSize(fw, fh);
        float l, t, w, h;
        DisplayArea(l, t, w, h);
        const uint32_t x0 = (uint32_t)(l * fw) & ~1u, y0 = (uint32_t)(t * fh);
        uint32_t cw = (uint32_t)((l + w) * fw) - (uint32_t)(l * fw), ch = (uint32_t)((t + h) * fh) - (uint32_t)(t * fh);
        cw &= ~1u;
        if (cw != 0 && ch != 0)
        {
            CopyInto(layer, x0, y0, cw, ch, false);
            GXLoadTexObj(&layer.mObject, GX_TEXMAP0);
            BeginScreenPass(1);
            GXSetNumTevStages(1);
            GXSetTevColor(GX_TEVREG0, GXColor{0, 0, 0, 255});
            GXSetTevColor(GX_TEVREG1, GXColor{0, 0, 0, a});
            GXSetTevKColor(GX_KCOLOR0, GXColor{0, 0, 0, kLitAbove});
            GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
            // 255 where the layer is above 121, a where it is not.
            AlphaStage(0, GX_TEXCOORD0, GX_TEXMAP0, GX_CA_TEXA, GX_CA_KONST, GX_CA_A0, GX_CA_A1, kCompareA8Greater,
                       GX_CS_SCALE_1, true);
            Quad(0.0f, 0.0f, 1.0f, 1.0f, (float)cw / (float)layer.muiWidth, (float)ch / (float)layer.muiHeight, 1);
        }
        GXSetProjectionv(saved);
    }
    EndState();
}

void HGStencilShadows_SP::BeginStencilShadowBlur(const sHGFXStencilShadowsOptions&)
{
    Need(1);
    Need(2);
}

void HGStencilShadows_SP::RenderStencilShadowBlur(const sHGFXStencilShadowsOptions& options)
{
    Layer& sharp = Need(0);
    Layer& half = Need(1);
    Layer& quarter = Need(2);
    float saved[7];
    GXGetProjectionv(saved);
    uint32_t fw, fh;
    FrameSize(fw, fh);
    // The whole frame: unit coordinates span the frame buffer for these passes.
    GXSetViewport(0.0f, 0.0f, (float)fw, (float)fh, 0.0f, 1.0f);
    GXSetScissor(0, 0, fw, fh);
    BeginScreenPass(1);
    GXSetColorUpdate(GX_FALSE);
    GXSetAlphaUpdate(GX_TRUE);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    CopyInto(sharp, 0, 0, fw, fh, false);
    CopyInto(half, 0, 0, fw, fh, true);

    // The mask at quarter size in the frame's top-left corner (alpha only).
    GXLoadTexObj(&half.mObject, GX_TEXMAP0);
    GXSetNumTevStages(1);
    AlphaStage(0, GX_TEXCOORD0, GX_TEXMAP0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA, GX_TEV_ADD, GX_CS_SCALE_1,
               true);
    Quad(0.0f, 0.0f, 0.25f, 0.25f, 1.0f, 1.0f, 1);
    CopyInto(quarter, 0, 0, quarter.muiWidth, quarter.muiHeight, false);

    // Two passes of 1/4, 1/2, 1/4: along s, then along t.
    for (uint32_t pass = 0; pass < 2; ++pass)
    {
        GXLoadTexObj(&quarter.mObject, GX_TEXMAP0);
        const float step = pass == 0 ? 0.5f / (float)quarter.muiWidth : 0.5f / (float)quarter.muiHeight;
        Mtx m0, m1;
        hg::MtxIdentity(m0);
        hg::MtxIdentity(m1);
        m0[pass][3] = -step;
        m1[pass][3] = step;
        GXLoadTexMtxImm(m0, GX_TEXMTX0, GX_MTX2x4);
        GXLoadTexMtxImm(m1, GX_TEXMTX1, GX_MTX2x4);
        GXSetNumTexGens(3);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0);
        GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX1);
        GXSetTexCoordGen(GX_TEXCOORD2, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
        GXSetNumTevStages(3);
        GXSetTevKColor(GX_KCOLOR0, GXColor{127, 127, 255, 0});
        GXSetTevKAlphaSel(GX_TEVSTAGE0, kK0Red);
        GXSetTevKAlphaSel(GX_TEVSTAGE1, kK0Green);
        GXSetTevKAlphaSel((GXTevStageID)(GX_TEVSTAGE0 + 2), kK0Blue);
        AlphaStage(0, GX_TEXCOORD0, GX_TEXMAP0, GX_CA_ZERO, GX_CA_KONST, GX_CA_TEXA, GX_CA_ZERO, GX_TEV_ADD,
                   GX_CS_SCALE_1, false);
        AlphaStage(1, GX_TEXCOORD1, GX_TEXMAP0, GX_CA_ZERO, GX_CA_KONST, GX_CA_TEXA, GX_CA_APREV, GX_TEV_ADD,
                   GX_CS_SCALE_1, false);
        AlphaStage(2, GX_TEXCOORD2, GX_TEXMAP0, GX_CA_ZERO, GX_CA_KONST, GX_CA_TEXA, GX_CA_APREV, GX_TEV_ADD,
                   GX_CS_DIVIDE_2, true);
        Quad(0.0f, 0.0f, 0.25f, 0.25f, 1.0f, 1.0f, 1);
        CopyInto(quarter, 0, 0, quarter.muiWidth, quarter.muiHeight, false);
    }

    // Application: the frame times max(s, s + sharp x (blurred - s)) with the blurred mask in map 0 and the
    // sharp one in map 1.
    const uint8_t s = StrengthByte(options.mfStrength);
    GXSetColorUpdate(GX_TRUE);
    GXSetAlphaUpdate(GX_TRUE);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_ZERO, GX_BL_SRCALPHA, GX_LO_CLEAR);
    BeginScreenPass(2);
    GXLoadTexObj(&quarter.mObject, GX_TEXMAP0);
    GXLoadTexObj(&sharp.mObject, GX_TEXMAP1);
    GXSetNumTevStages(2);
    GXSetTevKColor(GX_KCOLOR0, GXColor{0, 0, 0, s});
    GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
    GXSetTevKAlphaSel(GX_TEVSTAGE1, GX_TEV_KASEL_K0_A);
    AlphaStage(0, GX_TEXCOORD0, GX_TEXMAP0, GX_CA_KONST, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA, GX_TEV_SUB, GX_CS_SCALE_1,
               true);
    AlphaStage(1, GX_TEXCOORD1, GX_TEXMAP1, GX_CA_ZERO, GX_CA_APREV, GX_CA_TEXA, GX_CA_KONST, GX_TEV_ADD, GX_CS_SCALE_1,
               true);
    Quad(0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 2);

    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
    goHGRenderStateMgr.SetZMode(1, GX_LEQUAL, 1);
    GXSetColorUpdate(GX_TRUE);
    GXSetAlphaUpdate(GX_FALSE);
    HGPipelineWII::eTevSetup = HGPipelineWII::kTevSetupNone;
    GXSetProjectionv(saved);
    if (const HGCamera_BC* camera = HGCamera_BC::mpoCurrentCamera)
    {
        float l, t, w, h;
        camera->GetDisplayArea(l, t, w, h);
        GXSetViewport(l * fw, t * fh, w * fw, h * fh, 0.0f, 1.0f);
        GXSetScissor((uint32_t)(l * fw), (uint32_t)(t * fh), (uint32_t)(w * fw), (uint32_t)(h * fh));
    }
}

void HGStencilShadows_SP::Terminate()
{
    for (Layer& l : gLayers)
    {
        HGFreeGPUBuffer(l.mpBuffer);
        l = Layer();
    }
}
