/*
 * Turns stored materials into drawable ones and holds the one being drawn. LoadMaterial resolves
 * the pipeline code and the texture hashes in place, then cuts the layer count to what can be
 * sampled. BeginMaterialRender later copies a material into the shared moCurrentMaterial, so
 * changes to the source after that call do not show until it is called again.
 */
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
    // Cleared first, so that a refused code leaves null rather than the stored value.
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
        // On entry the pointer field holds a name hash, and it is overwritten below. A second run
        // over the same material would take the low 32 bits of a real pointer for a hash.
        const uint32_t hash = (uint32_t)reinterpret_cast<uintptr_t>(layer.mpTexture);
        layer.mpTexture = nullptr;
        if (hash == 0 || hash == 0xFFFFFFFFu)
        {
            continue;
        }
        // The top byte of a hash is its type. Checking it before the lookup keeps an item of
        // another type from being cast to a texture.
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
    // Each layer past the first has a TEV stage that samples its texture map: a layer without a texture
    // would sample an empty map. The material draws with the layers before the first such one.
    const uint32_t stored = material.muLayerCount;
    // The stored count is data and may exceed the array, so it is held to the array's size before
    // it bounds the loop.
    const uint32_t held = sizeof(material.maLayers) / sizeof(material.maLayers[0]);
    uint32_t usable = stored < held ? stored : held;
    // Layer 0 may lack a texture, so the search starts at 1. With three layers and none in layer
    // 1, usable becomes 1, which also ends the loop.
    for (uint32_t i = 1; i < usable; ++i)
    {
        if (material.maLayers[i].mpTexture == nullptr)
        {
            usable = i;
        }
    }
    if (usable != stored)
    {
        DTPrintf("HGMaterialMgr: a material of %u layers (it holds %u) has a texture in its first %u only; it "
                 "draws with those\n",
                 stored, held, usable);
        material.muLayerCount = usable;
    }
}

uint32_t HGMaterialMgr_SP::BeginMaterialRender(const sHGMaterial* material, const sHGMesh*)
{
    // Null keeps the previous material current.
    if (material != nullptr)
    {
        std::memcpy(static_cast<void*>(&moCurrentMaterial), material, sizeof(sHGMaterial));
    }
    return 0;
}
