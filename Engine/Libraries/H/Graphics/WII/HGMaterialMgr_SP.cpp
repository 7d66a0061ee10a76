#include "Engine/Libraries/H/Graphics/WII/HGMaterialMgr_SP.h"

#include <cstring>

#include "Engine/Libraries/H/Graphics/HGPipeline.h"
#include "Engine/Libraries/H/Graphics/HGPipelineMgr.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

sHGMaterial HGMaterialMgr_SP::moCurrentMaterial;

void HGMaterialMgr_SP::LoadMaterial(sHGMaterial& material, const lip::RelocationContext& ctx)
{
    const uint64_t code = HGMakePipelineCode(material.muCodeHigh, material.muCodeLow);
    material.mpPipeline = nullptr;
    if (HGIsSkinnedCode(code) && HGSkinSlotOf(code) == 0)
    {
        DTPrintf("HGMaterialMgr: material code 0x%08x:%08x is refused: its skinning bits 0x%x name no single "
                 "slot\n",
                 material.muCodeHigh, material.muCodeLow, material.muCodeLow & kHGCodeSkinSlots);
    }
    else
    {
        material.mpPipeline = goHGPipelineMgr.GetPipeline(code);
        if (material.mpPipeline == nullptr)
        {
            material.mpPipeline = goHGPipelineMgr.CreatePipeline(code);
        }
    }
    for (HGTextureParam& layer : material.maLayers)
    {
        const uint32_t hash = (uint32_t)reinterpret_cast<uintptr_t>(layer.mpTexture);
        layer.mpTexture = nullptr;
        if (hash == 0 || hash == 0xFFFFFFFFu)
        {
            continue;
        }
        if (hash >> 24 != UIDTYPE_TEXTURE)
        {
            DTPrintf("HGMaterialMgr: texture reference 0x%08x is not a texture's name hash; the layer has none\n",
                     hash);
            continue;
        }
        layer.mpTexture = static_cast<HGTexture*>(ctx.InternalQueryByHash(hash));
        if (layer.mpTexture == nullptr)
        {
            DTPrintf("HGMaterialMgr: no loaded load unit holds texture 0x%08x; the layer has none\n", hash);
        }
    }
}

uint32_t HGMaterialMgr_SP::BeginMaterialRender(const sHGMaterial* material, const sHGMesh*)
{
    if (material != nullptr)
    {
        std::memcpy(static_cast<void*>(&moCurrentMaterial), material, sizeof(sHGMaterial));
    }
    return 0;
}
