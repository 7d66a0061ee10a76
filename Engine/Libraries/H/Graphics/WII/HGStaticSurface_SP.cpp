#include "Engine/Libraries/H/Graphics/WII/HGStaticSurface_SP.h"

#include <cstdio>

#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGMaterialMgr.h"
#include "Engine/Libraries/H/Graphics/HGPipeline.h"
#include "Engine/Libraries/H/Graphics/HGPipelineMgr.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Platform/OS/OS.h"

HGPipeline* HGStaticSurface_SP::mpoProjectorMappingPipeline = nullptr;
HGPipeline* HGStaticSurface_SP::mpoProjectorMappingSavedPipeline = nullptr;


HGStaticSurface_SP::HGStaticSurface_SP(const lip::RelocationContext& ctx, sConstructionData& data)
    : HGStaticSurface_BC(ctx)
{
    RelocateMeshWords(ctx, false);
    char why[160], reason[128];
    for (uint32_t i = 0; i < muiMeshCount; ++i)
    {
        sHGMesh& mesh = mpMeshes[i];
        if (!IsOneOf(mppRenderLists[i], data.mpRenderLists, data.muiRenderListCount))
        {
            std::snprintf(why, sizeof(why), "mesh %u names a render list that is not one of its container's", i);
            Refuse("static surface", why);
            return;
        }
        // Materials are the container's: a word that lands inside one, or elsewhere in the data, would be
        // read as a material with the wrong words (its texture words among them).
        if (!IsOneOf(mesh.mpMaterial, data.mpMaterials, data.muiMaterialCount))
        {
            std::snprintf(why, sizeof(why), "mesh %u is drawn with a material that is not one of its container's", i);
            Refuse("static surface", why);
            return;
        }
        if (CheckMesh(mesh, ctx, 0, reason, sizeof(reason)) != nullptr)
        {
            std::snprintf(why, sizeof(why), "mesh %u: %s", i, reason);
            Refuse("static surface", why);
            return;
        }
        DCFlushRange(mesh.mpVertexData, mesh.muiVertexCount * mesh.muiStride);
        DCFlushRange(mesh.mpDisplayList, mesh.muiDisplayListSize);
    }
}

void HGStaticSurface_SP::BeginProjectorMapping(sHGMaterial* material)
{
    // Each material's own code with the projector bit, looked up each time: a registry reset must not leave
    // a pipeline behind, and materials of different codes need different pipelines.
    const uint64_t own = material->mpPipeline != nullptr
                             ? material->mpPipeline->GetCode()
                             : HGMakePipelineCode(material->muCodeHigh, material->muCodeLow);
    const uint64_t code = own | kHGCodeProjector;
    mpoProjectorMappingPipeline = goHGPipelineMgr.GetPipeline(code);
    if (mpoProjectorMappingPipeline == nullptr)
    {
        mpoProjectorMappingPipeline = goHGPipelineMgr.CreatePipeline(code);
    }
    mpoProjectorMappingSavedPipeline = material->mpPipeline;
    material->mpPipeline = mpoProjectorMappingPipeline;
    HGMaterialMgr_SP::BeginMaterialRender(material, nullptr);
}

void HGStaticSurface_SP::RenderProjectorMapping(sHGMesh* mesh, const sHGRenderData& rd)
{
    HGPipeline* pipeline = HGMaterialMgr_SP::moCurrentMaterial.mpPipeline;
    if (pipeline != nullptr)
    {
        pipeline->Execute(mesh, rd);
    }
}

void HGStaticSurface_SP::EndProjectorMapping(sHGMaterial* material)
{
    HGMaterialMgr_SP::EndMaterialRender(material);
    material->mpPipeline = mpoProjectorMappingSavedPipeline;
}
