#include "Engine/framework/Graphics/EFWorldRenderer.h"

#include "Engine/framework/Graphics/EFCamera.h"
#include "Engine/framework/Graphics/EFProjectorMgr.h"
#include "Engine/framework/Graphics/EFShadowMgr.h"
#include "Engine/framework/World/LightManager.h"
#include "Engine/framework/World/WorldManager.h"

void EFWorldRenderer::PrepareRender(EFCamera& camera)
{
    // The world's share (frustum, lights, environments in view, clone lists); a camera that was not
    // active when the world culled has no batch and is prepared no further.
    if (!mWorld.PrepareRender(camera))
    {
        return;
    }
    goProjectorMgr.Update();
    goShadowMgr.Update(gpoEFLightMgr.Get(), camera);
    // The projector manager holds no projections yet: no region or object receives one.
    mWorld.UpdateProjectorData(camera, nullptr, 0);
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

void EFWorldRenderer::RenderOpaqueEnvMap(EFCamera& camera)
{
    mWorld.RenderOpaqueEnvMap(camera);
}

void EFWorldRenderer::RenderTransparentEnvMap(EFCamera& camera)
{
    mWorld.RenderTransparentEnvMap(camera);
}

void EFWorldRenderer::RenderOpaqueEnvClones(EFCamera& camera)
{
    mWorld.RenderOpaqueEnvClones(camera);
}

void EFWorldRenderer::RenderTransparentEnvClones(EFCamera& camera)
{
    mWorld.RenderTransparentEnvClones(camera);
}

void EFWorldRenderer::BuildEnvCloneRenderLists(EFCamera& camera)
{
    mWorld.BuildEnvCloneRenderLists(camera);
}

void EFWorldRenderer::PostRenderEnvClones(EFCamera& camera)
{
    mWorld.PostRenderEnvClones(camera);
}
