// Material manager of this platform: prepares the materials of load units (their pipeline from the
// registry, their textures by name hash) and keeps a copy of the material being drawn, which the
// pipelines read.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGMaterialMgr_BC.h"

namespace lip
{
class RelocationContext;
}
struct sHGMesh;

class HGMaterialMgr_SP : public HGMaterialMgr_BC
{
public:
    HGMaterialMgr_SP() {}
    ~HGMaterialMgr_SP() override {}

    uint32_t Initialize() { return 0; }
    uint32_t Terminate() { return 0; }

    // A material of a load unit: its pipeline is the registry's for its code (created when absent); each
    // layer's texture name hash becomes the texture item the context finds (0xFFFFFFFF or 0: none). A code
    // whose skinning bits name no single slot, a hash that is not a texture's, or one no loaded unit holds,
    // is reported and leaves the pipeline or texture null.
    static void LoadMaterial(sHGMaterial& material, const lip::RelocationContext& ctx);
    // Makes a copy of the material the current one (the mesh is not used). Returns 0.
    static uint32_t BeginMaterialRender(const sHGMaterial* material, const sHGMesh* mesh);
    static uint32_t EndMaterialRender(const sHGMaterial*) { return 0; }
    static sHGMaterial GetCurrentMaterial() { return moCurrentMaterial; }

    static sHGMaterial moCurrentMaterial;
};
