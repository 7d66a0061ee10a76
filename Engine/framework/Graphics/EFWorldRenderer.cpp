#include "Engine/framework/Graphics/EFWorldRenderer.h"

#include "Engine/framework/Graphics/EFCamera.h"
#include "Engine/framework/Graphics/EFProjectorMgr.h"
#include "Engine/framework/Graphics/EFShadowMgr.h"
#include "Engine/framework/World/LightManager.h"
#include "Engine/framework/World/WorldManager.h"

void EFWorldRenderer::PrepareRender(EFCamera& camera)
{
    // The world's pre-render step has culled and batched the camera (its frustum is current); what is
    // left is the choice of the camera's lights, which the light masks and the light passes read.
    if (gpoEFLightMgr)
    {
        gpoEFLightMgr->CompileEnvLights(camera);
        gpoEFLightMgr->CompileModelLights(camera);
    }
    // The camera's projected textures: logic's projectors first, then the shadows of its casters.
    goProjectorMgr.Update();
    goShadowMgr.Update(gpoEFLightMgr ? &*gpoEFLightMgr : nullptr, camera);
}

void EFWorldRenderer::PreRenderOTGameObjects(EFCamera& camera, unsigned long long mask)
{
    mWorld.PreRenderOTGameObjects(&camera, mask);
}

void EFWorldRenderer::RenderOpaqueGameObjects(EFCamera& camera, unsigned long long mask)
{
    mWorld.RenderOpaqueGameObjects(&camera, mask);
}

void EFWorldRenderer::RenderTransparentGameObjects(EFCamera& camera, unsigned long long mask)
{
    mWorld.RenderTransparentGameObjects(&camera, mask);
}

void EFWorldRenderer::UpdateHGLights(EFCamera&, uint32_t set)
{
    if (gpoEFLightMgr)
    {
        gpoEFLightMgr->UpdateHGLights(static_cast<uint16_t>(set));
    }
}
