// What the frame's render phases ask of the world they draw: preparing a camera (culling and batching),
// the game-object passes by render-group mask, the environment passes and the light sets. The world
// implements it and is handed to the graphics manager (EFGraphicsMgr::SetWorldRenderer); with none, the
// phases that need the world draw nothing.
#pragma once

#include <cstdint>

class EFCamera;

class EFWorldRenderInterface
{
public:
    // Light sets of the light manager.
    static constexpr uint32_t kModelLights = 0x8;
    static constexpr uint32_t kEnvironmentLights = 0x10;

    // Culls and batches the world for the camera (its frustum is brought up to date first).
    virtual void PrepareRender(EFCamera& camera) = 0;
    // Level of detail, render matrices and light masks of the culled objects of the groups in mask.
    virtual void PreRenderOTGameObjects(EFCamera& camera, unsigned long long mask) = 0;
    virtual void RenderOpaqueGameObjects(EFCamera& camera, unsigned long long mask) = 0;
    virtual void RenderTransparentGameObjects(EFCamera& camera, unsigned long long mask) = 0;
    // Makes one of the camera's light sets current in the graphics layer.
    virtual void UpdateHGLights(EFCamera& camera, uint32_t set) = 0;

    virtual void RenderOpaqueEnvMap(EFCamera&) {}
    virtual void RenderTransparentEnvMap(EFCamera&) {}
    virtual void RenderOpaqueEnvClones(EFCamera&) {}
    virtual void RenderTransparentEnvClones(EFCamera&) {}
    virtual void BuildEnvCloneRenderLists(EFCamera&) {}
    virtual void PostRenderEnvClones(EFCamera&) {}

protected:
    ~EFWorldRenderInterface() = default;
};
