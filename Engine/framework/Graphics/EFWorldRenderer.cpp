#include "Engine/framework/Graphics/EFWorldRenderer.h"

#include "Engine/framework/Graphics/EFCamera.h"
#include "Engine/framework/Graphics/EFDynamicGeometryMgr.h"
#include "Engine/framework/Graphics/EFProjectorMgr.h"
#include "Engine/framework/Graphics/EFShadowMgr.h"
#include "Engine/framework/World/LightManager.h"
#include "Engine/framework/World/WorldManager.h"

void EFWorldRenderer::HandOverDynamicGeometry(EFCamera& camera)
{
    // Every entry of every render group (drawn later or not) whose object has dynamic geometry: culled
    // with the object (game-object flag 0x20000) by its result, else geometry by geometry.
    const world::DynamicObjectBatch* batch = mWorld.FindBatch(&camera);
    EFDynamicGeometryMgr& geometry = *EFDynamicGeometryMgr::GetInstance();
    if (batch == nullptr || geometry.GetGeometryCount() == 0)
    {
        return;
    }
    for (uint32_t g = 0; g < world::DynamicObjectBatch::kRenderGroupCount; ++g)
    {
        for (const world::EFGameObjRenderData* e = batch->GetRenderGroup(g).mpHead; e != nullptr; e = e->mpNext)
        {
            if (!geometry.HasGeometries(e->mpObject))
            {
                continue;
            }
            EFDynamicGeometryMgr::GroupList list = EFDynamicGeometryMgr::kGroupClip;
            if ((e->mpObject->GetGameObjFlags() & kFlagGeometryFollowsObject) != 0)
            {
                list = (e->mRenderData.muiFlags & world::kRenderFlagGuardClip) != 0
                           ? EFDynamicGeometryMgr::kGroupWithCulling
                           : EFDynamicGeometryMgr::kGroupNoCulling;
            }
            geometry.AddGroup(e->mpObject, list, e->mfDistance, e->mRenderData.muiLightMask, nullptr);
        }
    }
}

void EFWorldRenderer::PrepareRender(EFCamera& camera)
{
    // The world's share (frustum, lights, environments in view, clone lists); a camera that was not
    // active when the world culled has no batch and is prepared no further.
    if (!mWorld.PrepareRender(camera))
    {
        return;
    }
    HandOverDynamicGeometry(camera);
    EFDynamicGeometryMgr::GetInstance()->BuildRenderLists(camera);
    goProjectorMgr.Update();
    goShadowMgr.Update(gpoEFLightMgr.Get(), camera);
    // The frame's projections (logic's projectors, then the shadows) mark the regions and objects they reach.
    world::WorldManager::Projection projections[16];
    uint32_t count = 0;
    for (uint32_t i = 0; i < goProjectorMgr.GetProjectionsCount() && count < 16; ++i, ++count)
    {
        const EFProjectorMgr::sEFProjection& p = *goProjectorMgr.GetProjection(i);
        EFProjectorMgr::CalcProjectorBSphere(p, &projections[count].mSphere);
        projections[count].muiCasterIndex = p.muiCasterIndex;
    }
    mWorld.UpdateProjectorData(camera, projections, count);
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
