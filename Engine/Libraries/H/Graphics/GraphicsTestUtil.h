// Shared by the graphics layer's tests: a started graphics manager over freshly reset stand-ins.
#pragma once

#include <gtest/gtest.h>

#include "Engine/Libraries/H/Graphics/HGCamera_BC.h"
#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/HGMaterialMgr.h"
#include "Engine/Libraries/H/Graphics/HGPipelineMgr.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/WII/HGBillboard_SP.h"
#include "Engine/Libraries/H/Graphics/WII/HGMotionTrail.h"
#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"
#include "Platform/GX/GX.h"
#include "Platform/SC/SC.h"
#include "Platform/VI/VI.h"

class GraphicsTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override
    {
        HGGraphicsMgr::DestroyInstance();
        HGGraphicsMgr_SP::SetSettings(nullptr);
        ResetAll();
    }
    // The stand-ins at power-on, and the graphics layer's global state as the program starts.
    static void ResetAll()
    {
        platform::vi::Reset();
        platform::gx::Reset();
        platform::sc::ResetSettings();
        goHGRenderStateMgr = HGRenderStateMgr();
        HGCamera_BC::mpoCurrentCamera = nullptr;
        HGPipelineWII::eTevSetup = 0;
        ResetPipelines(0);
    }
    // The mesh pipeline as a run starts, with the vertex compression mode given (no settings are read).
    static void ResetPipelines(uint32_t vertexCompressMode)
    {
        HGDynamicSurface_SP::EndStream();
        HGBillboard_SP::Terminate();
        HGMotionTrail::Terminate();
        goHGPipelineMgr.Terminate();
        HGMaterialMgr_SP::moCurrentMaterial = sHGMaterial();
        HGPipelineWII::eTevSetup = 0;
        HGPipelineWII::sVertexCompressMode = vertexCompressMode;
        HGPipelineWII::HGPIPELINEWII_ENV_MIN_FIXED_SCALE = 512;
        HGPipelineWII::sbWiiSpecificFlagsCached = true;
        HGPipelineWII::TexTransformOn = false;
    }
    static HGGraphicsMgr_SP::sOptions Options(bool aa = false, uint32_t refresh = 0)
    {
        HGGraphicsMgr_SP::sOptions o = {refresh, 0x100000, aa, false, false};
        return o;
    }
    HGGraphicsMgr& Start(HGGraphicsMgr_SP::sOptions options = Options())
    {
        HGGraphicsMgr& mgr = *HGGraphicsMgr::GetInstance();
        mgr.Start(&options);
        return mgr;
    }
};

namespace gfxtest
{
// Untextured, unlit draws in their vertex colour (positions as three floats and RGBA8 colours, direct),
// written over what is there: no blending, every pixel past the alpha test, no culling, no fog; Z compared
// and written only with `depth`. The position and projection matrices are the caller's.
inline void FlatColourDraws(bool depth)
{
    GXSetZMode(depth ? GX_TRUE : GX_FALSE, GX_ALWAYS, depth ? GX_TRUE : GX_FALSE);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetColorUpdate(GX_TRUE);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetCullMode(GX_CULL_NONE);
    GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, GXColor{0, 0, 0, 0});
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
}
}  // namespace gfxtest
