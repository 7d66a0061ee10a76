/*
 * Draws a surface's meshes with matrices handed in by the caller, and lists the stored ranges that
 * in-place construction writes to. The draw methods walk the group table or the mesh array, put
 * material begin and end calls around the meshes, and reach the pipeline through DrawMesh, except
 * for clones, which go to it directly. The opaque and transparent passes rely on the group table
 * holding the opaque groups first.
 */
#include "Engine/Libraries/H/Graphics/HGDynamicSurface_BC.h"

#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGMaterialMgr.h"
#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Graphics/HGPipeline.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/Math/HMMath.h"

bool HGDynamicSurface_BC::AddStoredParts(const uint8_t* item, uint32_t at, lip::OwnedRangeList& parts)
{
    // This has to come first: the counts and offsets used below are read out of the record, so the
    // record must be known to lie inside the item.
    if (!parts.Add(at, 1, sizeof(HGDynamicSurface_BC)))
    {
        return false;
    }
    // The record's pinned offsets: mesh count 4, meshes 8, material count 36, materials 40.
    parts.Add(lip::StoredWordAt(item, at + 8), lip::StoredWordAt(item, at + 4), sizeof(sHGMesh));
    // The group table is not listed, because the constructor changes only the field that points at
    // it.
    parts.Add(lip::StoredWordAt(item, at + 40), lip::StoredWordAt(item, at + 36), sizeof(sHGMaterial));
    return true;
}

HGDynamicSurface_BC::HGDynamicSurface_BC(const lip::RelocationContext& ctx) : HGSurface(ctx)
{
    ctx.RelocateField(mpGroups);
}

HGDynamicSurface_BC::~HGDynamicSurface_BC()
{
    muiBoneMatrixCount = 0;
    muiGroupCount = 0;
}

// Zero counts are enough to stop the draw loops; the mesh and group pointers and the material
// count keep their values.
void HGDynamicSurface_BC::Empty()
{
    muiMeshCount = 0;
    muiGroupCount = muiOpaqueGroupCount = muiTransparentGroupCount = 0;
}

void HGDynamicSurface_BC::DrawMesh(uint32_t group, sHGMesh& mesh, const sHGRenderData& rd,
                                   const DTMatrix** matrices, const DTMatrix* extra, bool single)
{
    HGPipeline* pipeline = mesh.mpMaterial->mpPipeline;
    if (pipeline == nullptr)
    {
        return;  // its material was refused at load
    }
    if (HGIsSkinnedCode(pipeline->GetCode()))
    {
        sHGMeshEffectData::BonePair* pair =
            mesh.mpEffectData != nullptr ? mesh.mpEffectData->GetBonePair(muiBonePairIndex) : nullptr;
        if (pair != nullptr)
        {
            // With 20 bones muiSize becomes 80, the bytes taken by 20 four-byte pointers. The pair
            // keeps the caller's array, not a copy, and still points at it after the draw.
            pair->muiSize = muiBoneMatrixCount * 4;
            pair->mppMatrices = matrices;
        }
        if (extra != nullptr)
        {
            pipeline->Execute(&mesh, rd, extra);
        }
        else
        {
            pipeline->Execute(&mesh, rd);
        }
        return;
    }
    // Without matrices m is null, and the extra matrix, itself possibly null, is used alone below.
    const DTMatrix* m = matrices != nullptr ? matrices[single ? 0 : group] : nullptr;
    if (extra != nullptr && m != nullptr)
    {
        // The product lives on the stack, so its address is good only for the duration of Execute.
        DTMatrix p;
        HMMultiplyMatrices(&p.m[0][0], &extra->m[0][0], &m->m[0][0]);
        pipeline->Execute(&mesh, rd, &p);
    }
    else
    {
        pipeline->Execute(&mesh, rd, m != nullptr ? m : extra);
    }
}

void HGDynamicSurface_BC::Render(const sHGRenderData& rd, const DTMatrix** matrices, const DTMatrix* extra,
                                 bool single, uint32_t first, uint32_t last)
{
    // Only the upper end is clamped; a `first` at or past it draws nothing.
    if (last == kAllGroups || last > muiGroupCount)
    {
        last = muiGroupCount;
    }
    const sHGMaterial* current = nullptr;
    for (uint32_t g = first; g < last; ++g)
    {
        const sGroup& group = mpGroups[g];
        for (uint32_t i = group.muiFirstMesh; i < group.muiFirstMesh + group.muiMeshCount; ++i)
        {
            sHGMesh& mesh = mpMeshes[i];
            // Materials are compared by address, and `current` carries over from group to group.
            // Meshes with materials A, A, B, A give three begin/end pairs, so meshes sorted by
            // material cost fewer changes.
            if (mesh.mpMaterial != current)
            {
                if (current != nullptr)
                {
                    HGMaterialMgr_SP::EndMaterialRender(current);
                }
                current = mesh.mpMaterial;
                HGMaterialMgr_SP::BeginMaterialRender(current, nullptr);
            }
            DrawMesh(g, mesh, rd, matrices, extra, single);
        }
    }
    if (current != nullptr)
    {
        HGMaterialMgr_SP::EndMaterialRender(current);
    }
}

void HGDynamicSurface_BC::RenderOpaque(const sHGRenderData& rd, const DTMatrix** matrices, const DTMatrix* extra)
{
    PreRender(0);
    Render(rd, matrices, extra, false, 0, muiOpaqueGroupCount);
    PostRender(0);
}

void HGDynamicSurface_BC::RenderTransparent(const sHGRenderData& rd, const DTMatrix** matrices,
                                            const DTMatrix* extra)
{
    PreRender(1);
    // With 3 opaque and 2 transparent groups this draws groups 3 and 4, after RenderOpaque's 0 to
    // 2.
    Render(rd, matrices, extra, false, muiOpaqueGroupCount, muiOpaqueGroupCount + muiTransparentGroupCount);
    PostRender(1);
}

// Unlike the two passes above, this does not call PreRender or PostRender. The material is begun
// and ended even when no mesh matches it.
void HGDynamicSurface_BC::Render(const sHGRenderData& rd, const DTMatrix** matrices, const sHGMaterial* material)
{
    if (material == nullptr || material->mpPipeline == nullptr)
    {
        return;
    }
    HGMaterialMgr_SP::BeginMaterialRender(material, nullptr);
    for (uint32_t g = 0; g < muiGroupCount; ++g)
    {
        const sGroup& group = mpGroups[g];
        for (uint32_t i = group.muiFirstMesh; i < group.muiFirstMesh + group.muiMeshCount; ++i)
        {
            if (mpMeshes[i].mpMaterial == material)
            {
                DrawMesh(g, mpMeshes[i], rd, matrices, nullptr, false);
            }
        }
    }
    HGMaterialMgr_SP::EndMaterialRender(material);
}

// Goes through the mesh array and ignores the groups, so opaque and transparent meshes share the
// pass 0 bracket. No bone matrices are written to the effect blocks here.
void HGDynamicSurface_BC::Render(const sHGCloneRenderData& clones)
{
    PreRender(0);
    for (uint32_t i = 0; i < muiMeshCount; ++i)
    {
        sHGMesh& mesh = mpMeshes[i];
        HGMaterialMgr_SP::BeginMaterialRender(mesh.mpMaterial, &mesh);
        if (mesh.mpMaterial->mpPipeline != nullptr)
        {
            mesh.mpMaterial->mpPipeline->Execute(&mesh, clones);
        }
        HGMaterialMgr_SP::EndMaterialRender(mesh.mpMaterial);
    }
    PostRender(0);
}
