// The engine graphics manager: draws the frame for every active camera and presents it.
// Created by the engine controller; reached through gpoGraphicsMgr.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/framework/World/WorldCamera.h"

class EFAppContext;
class EFModelPreview;
class DTIniFile;

class EFGraphicsMgr final : public world::CameraSource
{
public:
    // The one camera until cameras are made by logic: at the origin, looking along +Z, with the
    // graphics-layer camera's own view window and clip planes; always active.
    typedef world::TransformCamera DefaultCamera;

    // Starts video and the GPU with the options of the settings ("MaxFPS", "FifoSize", "AntiAliasMode",
    // "DeepZBuffer", "WiiFBMem2").
    explicit EFGraphicsMgr(const EFAppContext& context);
    // Stops video.
    ~EFGraphicsMgr();

    // Zero is a failed start-up.
    uint32_t Initialize();
    void Terminate();
    // Draws and presents one frame (the demo's model preview when it is on); realFrameTime in seconds.
    void Render(float realFrameTime);
    // Frames change on one video field of two while on.
    void Set30HzLock(uint32_t on);
    bool Is30HzLocked() const;

    uint32_t GetRenderedFrameCount() const { return muiRenderedFrames; }
    // world::CameraSource: the default camera; no camera has a handle yet.
    void GetActiveCameras(std::vector<world::CullingCamera*>& cameras) const override;
    database::SpatialInstance* GetCamera(unsigned long) const override { return nullptr; }
    DefaultCamera& GetDefaultCamera() { return moDefaultCamera; }
    // The graphics layer's start options from a settings store: refresh mode from "MaxFPS" (default 120:
    // above 60 gives 0, 60 or 50 gives 1, anything else 2), "FifoSize" (0x100000), "AntiAliasMode" above 0,
    // "DeepZBuffer" and "WiiFBMem2" (booleans, default off).
    static HGGraphicsMgr_SP::sOptions ReadStartOptions(const DTIniFile& settings);
    uint32_t muiScreenWidth;
    uint32_t muiScreenHeight;

private:
    bool mbInitialized;
    uint32_t muiRenderedFrames;
    EFModelPreview* mpPreview;  // demo only ("DemoModelPreview"), else null
    mutable DefaultCamera moDefaultCamera;
};

extern EFGraphicsMgr* gpoGraphicsMgr;
