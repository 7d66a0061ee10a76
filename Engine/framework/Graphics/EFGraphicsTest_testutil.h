// Shared by the scene renderer's tests: an engine graphics manager over freshly reset stand-ins (those of
// the graphics layer's tests).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Engine/Libraries/H/Graphics/GraphicsTestUtil.h"
#include "Engine/framework/Controller/EFAppContext.h"
#include "Engine/framework/Graphics/EFCamera.h"
#include "Engine/framework/Graphics/EFGraphicsMgr.h"

namespace testutil
{
class SceneTest : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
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
        GraphicsTest::TearDown();
    }

public:
    // The stand-ins at power-on, and the graphics layer's global state as the program starts.
    using GraphicsTest::ResetAll;

protected:
    EFGraphicsMgr& Graphics() { return *mpGraphics; }

    EFAppContext mContext;
    std::unique_ptr<EFGraphicsMgr> mpGraphics;
};
}  // namespace testutil
