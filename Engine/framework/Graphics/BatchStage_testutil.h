// For the billboard and trail benchmark and fuzz target (header only): a started graphics layer over a
// freshly reset GX stand-in, a current camera at `eye` looking along +z, and a run-time texture registered
// under `textureId`.
#pragma once

#include "Engine/Libraries/H/Graphics/HGCamera.h"
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Platform/GX/GX.h"

namespace batchtest
{
struct BatchStage
{
    BatchStage(const DTVector3d& eye, unsigned long textureId) : texture(textureId)
    {
        platform::gx::Reset();
        HGGraphicsMgr_SP::sOptions o = {0, 0x100000, false, false, false};
        HGGraphicsMgr::GetInstance()->Start(&o);
        transform.GetLMatrix().GetPos() = eye;
        transform.SetDirty();
        camera.SetTransfo(&transform);
        camera.SetViewWindow(0.5f, 0.4f);
        camera.SetClipPlanes(0.5f, 500.0f);
        camera.Initialize(nullptr, nullptr);
        camera.Begin(&transform);
        graphics::TextureDictionary::GetInstance().AddTexture(&texture);
    }
    ~BatchStage()
    {
        graphics::TextureDictionary::GetInstance().RemoveTexture(&texture);
        HGCamera_BC::mpoCurrentCamera = nullptr;
        HGGraphicsMgr::DestroyInstance();
        platform::gx::Reset();
    }
    BatchStage(const BatchStage&) = delete;
    BatchStage& operator=(const BatchStage&) = delete;
    // Ends the GX frame being recorded (so that its log does not grow without end).
    static void EndFrame()
    {
        GXSetDrawSync(1);
        GXFlush();
    }
    // The GPU stand-in at power-on (frame buffer cleared, nothing recorded).
    static void ResetGpu() { platform::gx::Reset(); }
    DTTransfo transform;
    HGCamera camera;
    HGTexture texture;
};
}  // namespace batchtest
