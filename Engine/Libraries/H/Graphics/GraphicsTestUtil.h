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
