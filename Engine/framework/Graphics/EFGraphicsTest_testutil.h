// Shared by the scene renderer's tests: an engine graphics manager over freshly reset stand-ins.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Engine/Libraries/H/Graphics/HGCamera_BC.h"
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/framework/Controller/EFAppContext.h"
#include "Engine/framework/Graphics/EFCamera.h"
#include "Engine/framework/Graphics/EFGraphicsMgr.h"
#include "Platform/GX/GX.h"
#include "Platform/SC/SC.h"
#include "Platform/VI/VI.h"

namespace testutil
{
class SceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetAll();
        mpGraphics.reset(new EFGraphicsMgr(mContext));
        mpGraphics->Initialize();
    }
    void TearDown() override
    {
        while (!mpGraphics->GetActiveCameras().empty())
        {
            mpGraphics->DestroyCamera(mpGraphics->GetActiveCameras().front()->GetHandle());
        }
        while (!mpGraphics->GetInactiveCameras().empty())
        {
            mpGraphics->DestroyCamera(mpGraphics->GetInactiveCameras().front()->GetHandle());
        }
        mpGraphics->Terminate();
        mpGraphics.reset();
        HGGraphicsMgr::DestroyInstance();
        ResetAll();
    }

public:
    // The stand-ins at power-on, and the graphics layer's global state as the program starts.
    static void ResetAll()
    {
        platform::vi::Reset();
        platform::gx::Reset();
        platform::sc::ResetSettings();
        goHGRenderStateMgr = HGRenderStateMgr();
        HGCamera_BC::mpoCurrentCamera = nullptr;
    }

protected:
    EFGraphicsMgr& Graphics() { return *mpGraphics; }

    EFAppContext mContext;
    std::unique_ptr<EFGraphicsMgr> mpGraphics;
};
}  // namespace testutil
