// Static surface of this platform: fixes up and checks its meshes once at load, and the projector-mapping
// bracket with which the container redraws meshes lit by projected textures.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGStaticSurface_BC.h"

class HGPipeline;

class HGStaticSurface_SP : public HGStaticSurface_BC
{
public:
    // What the building container hands each surface: its render lists and materials, which the meshes
    // must name.
    struct sConstructionData
    {
        sHGRenderList* mpRenderLists;
        uint32_t muiRenderListCount;
        sHGMaterial* mpMaterials;
        uint32_t muiMaterialCount;
    };

    // In place: for each mesh the material, vertex, strip, index and display-list words become addresses
    // (vertices and display list flushed), the shadow and effect words are cleared. A mesh that fails its
    // checks, or names a render list or material that is not one of the container's, refuses the surface.
    HGStaticSurface_SP(const lip::RelocationContext& ctx, sConstructionData& data);

    static uint32_t BeginRender() { return 0; }
    static uint32_t EndRender() { return 0; }

    // Gives the material the pipeline of its code with the projector bit added (found or created) for the
    // bracket, then makes it current; EndProjectorMapping gives its own pipeline back.
    static void BeginProjectorMapping(sHGMaterial* material);
    static void RenderProjectorMapping(sHGMesh* mesh, const sHGRenderData& rd);
    static void EndProjectorMapping(sHGMaterial* material);

    static HGPipeline* mpoProjectorMappingPipeline;
    static HGPipeline* mpoProjectorMappingSavedPipeline;
};
