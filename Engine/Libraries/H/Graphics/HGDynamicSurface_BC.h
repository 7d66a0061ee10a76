// Dynamic surface, platform-independent level: a surface drawn at once with matrices its owner supplies
// (the geometry parts of models, dynamic geometry, environment clones, effect redraws). It owns its
// materials, groups its meshes by matrix and keeps its opaque groups before its transparent ones.
//
// Record (offsets from its start; every offset counts from the relocation context's base, the item that
// holds the surface): the surface record, then bone-matrix count 12, pair index of the bone matrices in a
// mesh's effect block 16 (the skinning slot, 1 to 4), group count 20, opaque group count 24, transparent
// group count 28, group table 32 ({first mesh, mesh count} pairs), material count 36, materials 40.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGSurface.h"
#include "Libraries/Base/LoadInPlace/LoadInPlaceBase.h"

class DTMatrix;
struct sHGRenderData;
namespace lip
{
class OwnedRangeList;
}
struct sHGCloneRenderData;

class HGDynamicSurface_BC : public HGSurface
{
public:
    struct sGroup
    {
        uint32_t muiFirstMesh;
        uint32_t muiMeshCount;
    };
    static constexpr uint32_t kAllGroups = 0xFFFFFFFFu;

    // In place: the surface part, then the group table's offset becomes an address.
    explicit HGDynamicSurface_BC(const lip::RelocationContext& ctx);
    // Clears the bone-matrix and group counts; the group table belongs to the load unit.
    ~HGDynamicSurface_BC() override;

    // Draws groups first .. last-1 (kAllGroups: to the end). Rigid meshes: matrices[g] (matrices[0] when
    // single), applied before the extra matrix when there is one. Skinned meshes (a pipeline with skinning
    // bits): the mesh's effect block gets {bone-matrix count x 4, matrices} at the pair index, and the extra
    // matrix, if any, is their model matrix. Materials begin and end only where consecutive meshes change.
    void Render(const sHGRenderData& rd, const DTMatrix** matrices, const DTMatrix* extra, bool single,
                uint32_t first, uint32_t last);
    // Opaque groups (pass 0) and transparent groups (pass 1), each between PreRender and PostRender.
    void RenderOpaque(const sHGRenderData& rd, const DTMatrix** matrices, const DTMatrix* extra);
    void RenderTransparent(const sHGRenderData& rd, const DTMatrix** matrices, const DTMatrix* extra);
    // Only the meshes drawn with `material`, inside one begin/end of it.
    void Render(const sHGRenderData& rd, const DTMatrix** matrices, const sHGMaterial* material);
    // Every mesh once per clone.
    void Render(const sHGCloneRenderData& clones);

    // For the items that hold a stored surface record at byte `at`: the parts its construction writes in
    // place, added to `parts` (offsets from the item): the record, its meshes (their words relocated) and its
    // materials (loaded). False when the record itself is not inside.
    static bool AddStoredParts(const uint8_t* item, uint32_t at, lip::OwnedRangeList& parts);

    // Brackets of batches of dynamic-surface draws: nothing to do on this platform.
    static uint32_t BeginRender() { return 0; }
    static uint32_t EndRender() { return 0; }
    static uint32_t BeginCloneRender() { return 0; }
    static uint32_t EndCloneRender() { return 0; }
    static void Terminate() {}

    uint32_t GetGroupCount() const { return muiGroupCount; }
    uint32_t GetMaterialCount() const { return muiMaterialCount; }
    sHGMaterial* GetMaterialRecord(uint32_t i) const { return i < muiMaterialCount ? &mpMaterials[i] : nullptr; }

    // The record as stored (public so its layout can be pinned).
    uint32_t muiBoneMatrixCount;     // 12
    uint32_t muiBonePairIndex;       // 16
    uint32_t muiGroupCount;          // 20
    uint32_t muiOpaqueGroupCount;    // 24
    uint32_t muiTransparentGroupCount;  // 28
    sGroup* mpGroups;                // 32
    uint32_t muiMaterialCount;       // 36
    sHGMaterial* mpMaterials;        // 40

protected:
    // Leaves the surface without meshes and groups.
    void Empty();

private:
    void DrawMesh(uint32_t group, struct sHGMesh& mesh, const sHGRenderData& rd, const DTMatrix** matrices,
                  const DTMatrix* extra, bool single);
};
static_assert(sizeof(HGDynamicSurface_BC) == 44, "the dynamic surface record is 44 bytes");
LIP_STATIC_ASSERT_OFFSET(HGDynamicSurface_BC, muiMeshCount, 4)
LIP_STATIC_ASSERT_OFFSET(HGDynamicSurface_BC, mpMeshes, 8)
LIP_STATIC_ASSERT_OFFSET(HGDynamicSurface_BC, muiBoneMatrixCount, 12)
LIP_STATIC_ASSERT_OFFSET(HGDynamicSurface_BC, muiBonePairIndex, 16)
LIP_STATIC_ASSERT_OFFSET(HGDynamicSurface_BC, muiGroupCount, 20)
LIP_STATIC_ASSERT_OFFSET(HGDynamicSurface_BC, mpGroups, 32)
LIP_STATIC_ASSERT_OFFSET(HGDynamicSurface_BC, mpMaterials, 40)
