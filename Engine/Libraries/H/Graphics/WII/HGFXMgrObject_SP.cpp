// The per-object effect brackets of the effect manager: a surface's materials switched to the effect
// pipelines for one draw and put back after it.
#include <cstring>

#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Graphics/HGPipeline.h"
#include "Engine/Libraries/H/Graphics/HGPipelineMgr.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/Libraries/H/Graphics/WII/HGFXMgr_SP.h"
#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"
#include "Libraries/Base/Debug/DTPrintf.h"

HGPipeline* HGFXMgr_SP::mpSavedPipelines[kMaxSavedMeshes] = {};
HGTexture* HGFXMgr_SP::mpSavedTextures[kMaxSavedMeshes] = {};
uint32_t HGFXMgr_SP::meSavedBlendFlag[kMaxSavedMeshes] = {};
uint32_t HGFXMgr_SP::muiRenderFlags = 0;
bool HGFXMgr_SP::mbSaved = false;
const HGDynamicSurface* HGFXMgr_SP::mpoReportedSurface = nullptr;

namespace
{
HGDynamicSurface* Surface()
{
    return static_cast<HGDynamicSurface*>(HGFXMgr_BC::mpoSurface);
}

// The pipeline of the material's current code with `low` and `high` bits added, made when absent.
HGPipeline* WithBits(const sHGMaterial& m, uint32_t low, uint32_t high)
{
    const uint64_t code =
        m.mpPipeline != nullptr ? m.mpPipeline->GetCode() : ((uint64_t)m.muCodeHigh << 32 | m.muCodeLow);
    const uint64_t wanted = code | (uint64_t)high << 32 | low;
    HGPipeline* p = goHGPipelineMgr.GetPipeline(wanted);
    return p != nullptr ? p : goHGPipelineMgr.CreatePipeline(wanted);
}

// Meshes of the open bracket with a material and an effect block (the records hang there).
template <class F>
void EachMesh(F f)
{
    HGDynamicSurface* s = Surface();
    if (s == nullptr || !HGFXMgr_SP::mbSaved)
    {
        return;
    }
    for (uint32_t i = 0; i < s->GetMeshCount(); ++i)
    {
        sHGMesh* mesh = s->GetMesh(i);
        if (mesh->mpMaterial != nullptr)
        {
            f(i, *mesh, *mesh->mpMaterial);
        }
    }
}
}  // namespace

bool HGFXMgr_SP::DrawsEffect(uint32_t stateBit)
{
    switch (stateBit)
    {
        case 0x2:
            return HGPipelineWII::HasPath(false, kHGCodeSphereMapping);
        case 0x4:
            return HGPipelineWII::HasPath(false, kHGCodePlaneMapping);
        case 0x8:
            return HGPipelineWII::HasPath(true, kHGCodeHighRefraction);
        default:
            return false;
    }
}

void HGFXMgr_SP::BeginRender(HGDynamicSurface& surface, sHGRenderData& data, const DTMatrix** matrices,
                             const DTMatrix* extra)
{
    HGFXMgr_BC::BeginRender(surface, data, matrices, extra);
    mbSaved = surface.GetMeshCount() <= kMaxSavedMeshes;
    if (!mbSaved)
    {
        // Once per surface in a row, not at every draw of it.
        if (mpoReportedSurface != &surface)
        {
            mpoReportedSurface = &surface;
            DTPrintf("HGFXMgr: a surface of %u meshes has more than %u to save: drawn without its effects\n",
                     surface.GetMeshCount(), kMaxSavedMeshes);
        }
        return;
    }
    for (uint32_t i = 0; i < surface.GetMeshCount(); ++i)
    {
        const sHGMaterial* m = surface.GetMesh(i)->mpMaterial;
        mpSavedPipelines[i] = m != nullptr ? m->mpPipeline : nullptr;
        mpSavedTextures[i] = m != nullptr ? m->maLayers[0].mpTexture : nullptr;
        meSavedBlendFlag[i] = m != nullptr ? m->maLayers[0].muBlendMode : 0;
    }
}

void HGFXMgr_SP::EndRender(HGDynamicSurface& surface)
{
    if (mbSaved)
    {
        for (uint32_t i = 0; i < surface.GetMeshCount() && i < kMaxSavedMeshes; ++i)
        {
            if (sHGMaterial* m = surface.GetMesh(i)->mpMaterial)
            {
                m->mpPipeline = mpSavedPipelines[i];
                m->maLayers[0].mpTexture = mpSavedTextures[i];
                m->maLayers[0].muBlendMode = meSavedBlendFlag[i];
            }
        }
    }
    mbSaved = false;
    muiRenderFlags = 0;
    HGFXMgr_BC::EndRender();
}

void HGFXMgr_SP::Render(HGDynamicSurface& surface)
{
    surface.Render(*mpoRenderData, mppoRenderMatrices, nullptr, false, 0, HGDynamicSurface_BC::kAllGroups);
}

void HGFXMgr_SP::RenderOpaque(HGDynamicSurface& surface)
{
    surface.RenderOpaque(*mpoRenderData, mppoRenderMatrices, mpoExtraMatrix);
}

void HGFXMgr_SP::RenderTransparent(HGDynamicSurface& surface)
{
    surface.RenderTransparent(*mpoRenderData, mppoRenderMatrices, mpoExtraMatrix);
}

// Each mesh gets its own copy of the record, holding its own first texture for the second pass: one record
// shared by the meshes could hold only one of them.
HGFXMgr_BC::sHGFXFBDistortionData HGFXMgr_SP::msDistortionRecords[kMaxSavedMeshes] = {};
HGFXMgr_BC::sHGFXFBRefractionData HGFXMgr_SP::msRefractionRecords[kMaxSavedMeshes] = {};

void HGFXMgr_SP::BeginFBDistortion(sHGFXFBDistortionData& d)
{
    EachMesh(
        [&](uint32_t i, sHGMesh& mesh, sHGMaterial& m)
        {
            m.mpPipeline = WithBits(m, kHGCodePlaneMapping, 0);
            m.muLayerCount = 1;
            m.maLayers[0].mpTexture = d.mpTexture;
            m.maLayers[0].muBlendMode = 0;
            msDistortionRecords[i] = d;
            msDistortionRecords[i].mpTexture = mpSavedTextures[i];
            if (mesh.mpEffectData != nullptr)
            {
                mesh.mpEffectData->mpFBDistortion = &msDistortionRecords[i];
            }
        });
}

void HGFXMgr_SP::BeginFBRefraction(sHGFXFBRefractionData& d)
{
    EachMesh(
        [&](uint32_t i, sHGMesh& mesh, sHGMaterial& m)
        {
            m.mpPipeline = WithBits(m, 0, kHGCodeHighRefraction);
            m.muLayerCount = 1;
            m.maLayers[0].mpTexture = d.mpTexture;
            m.maLayers[0].muBlendMode = 0;
            msRefractionRecords[i] = d;
            msRefractionRecords[i].mpTexture = mpSavedTextures[i];
            if (mesh.mpEffectData != nullptr)
            {
                mesh.mpEffectData->mpFBRefraction = &msRefractionRecords[i];
            }
        });
}

void HGFXMgr_SP::BeginSphereMapping(const sHGFXSphereMappingData& d)
{
    static const uint32_t kBlend[4] = {1, 2, 3, 5};
    EachMesh(
        [&](uint32_t, sHGMesh& mesh, sHGMaterial& m)
        {
            if (d.mpFilter != nullptr && m.maLayers[0].mpTexture != d.mpFilter)
            {
                return;  // a mesh without texture fails a set filter too
            }
            m.mpPipeline = WithBits(m, kHGCodeSphereMapping, 0);
            m.muLayerCount = 2;
            HGTextureParam& second = m.maLayers[1];
            second.mpTexture = d.mpSphereMap;
            second.muReserved0 = second.muReserved4 = 0;
            second.muBlendMode = d.muiMode < 4 ? kBlend[d.muiMode] : 0;
            if (d.mpSphereMap != nullptr)
            {
                d.mpSphereMap->InitTexObj(&second, 0);
            }
            if (d.mpSecond != nullptr)
            {
                m.muLayerCount = 3;
                HGTextureParam& third = m.maLayers[2];
                third.mpTexture = d.mpSecond;
                third.muReserved0 = third.muReserved4 = 0;
                third.muBlendMode = 1;
                d.mpSecond->InitTexObj(&third, 0);
            }
            if (mesh.mpEffectData != nullptr)
            {
                mesh.mpEffectData->mpSphereMapping = const_cast<sHGFXSphereMappingData*>(&d);
            }
        });
}

void HGFXMgr_SP::BeginContourRender(const sHGFXContourRenderingData&)
{
    // The model effect draw hands the contour over, but this platform draws the surface as it is.
}
