/*
 * Prepares a static surface container in place within its loaded data. The constructor checks the
 * tables, loads the materials and ties them to the render lists; ContinueCreation is then called
 * repeatedly until it returns true, building a slice of surfaces each time. The slice position is
 * shared by all containers, so one container must be finished before another is started. The
 * render-entry pool is checked last, when the mesh counts of the surfaces are known.
 */
#include "Engine/Libraries/H/Graphics/WII/HGStaticSurfaceContainer_SP.h"

#include <new>

#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGMaterialMgr.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"


HGStaticSurfaceContainer_SP::HGStaticSurfaceContainer_SP(const lip::RelocationContext& ctx)
    : HGStaticSurfaceContainer_BC(ctx)
{
    ctx.RelocateField(mpMaterials);
    if (!ctx.IsArrayInsideData(mpMaterials, muiMaterialCount, sizeof(sHGMaterial), 4))
    {
        DTPrintf("HGStaticSurfaceContainer: its %u materials lie outside the data; it has none\n", muiMaterialCount);
        // Zeroing the count is enough to disable a bad table, because the loops over it are
        // bounded by its count.
        muiMaterialCount = 0;
    }
    if (!ctx.IsArrayInsideData(mpRenderLists, muiRenderListCount, sizeof(sHGRenderList), 4))
    {
        DTPrintf("HGStaticSurfaceContainer: its %u render lists lie outside the data; it has none\n",
                 muiRenderListCount);
        muiRenderListCount = 0;
    }
    if (!ctx.IsArrayInsideData(mppSurfaces, muiSurfaceCount, sizeof(HGStaticSurface*), 4))
    {
        DTPrintf("HGStaticSurfaceContainer: its %u surface offsets lie outside the data; it has none\n",
                 muiSurfaceCount);
        muiSurfaceCount = 0;
    }
    for (uint32_t m = 0; m < muiMaterialCount; ++m)
    {
        HGMaterialMgr_SP::LoadMaterial(mpMaterials[m], ctx);
    }
    if (muiRenderListCount != muiMaterialCount)
    {
        DTPrintf("HGStaticSurfaceContainer: %u render lists for %u materials\n", muiRenderListCount, muiMaterialCount);
    }
    for (uint32_t l = 0; l < muiRenderListCount; ++l)
    {
        // With 5 lists and 3 materials, lists 3 and 4 get null.
        mpRenderLists[l].mpMaterial = l < muiMaterialCount ? &mpMaterials[l] : nullptr;
    }
}

bool HGStaticSurfaceContainer_SP::PoolOverlapsRecords(uint64_t entries) const
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(mpRenderEntries);
    const uint64_t end = start + entries * sizeof(sHGRenderEntry);
    const auto overlaps = [&](const void* p, uint64_t bytes)
    {
        const uintptr_t at = reinterpret_cast<uintptr_t>(p);
        // Ranges are half-open: a pool ending at 1400 does not hit a table starting at 1400, but
        // hits one starting at 1396. An empty table never hits.
        return bytes != 0 && at < end && start < at + bytes;
    };
    bool hit = overlaps(this, sizeof(*this)) || overlaps(mpMaterials, (uint64_t)muiMaterialCount * sizeof(sHGMaterial)) ||
               overlaps(mpRenderLists, (uint64_t)muiRenderListCount * sizeof(sHGRenderList)) ||
               overlaps(mppSurfaces, (uint64_t)muiSurfaceCount * sizeof(HGStaticSurface*));
    for (uint32_t i = 0; i < muiSurfaceCount && !hit; ++i)
    {
        // Reads the mesh and list pointers of each surface, so the surfaces must be built before
        // this runs.
        const HGStaticSurface* s = mppSurfaces[i];
        hit = s != nullptr && (overlaps(s, sizeof(HGStaticSurface)) ||
                               overlaps(s->mpMeshes, (uint64_t)s->muiMeshCount * sizeof(sHGMesh)) ||
                               overlaps(s->mppRenderLists, (uint64_t)s->muiMeshCount * 4));
    }
    return hit;
}

bool HGStaticSurfaceContainer_SP::ContinueCreation(const lip::RelocationContext& ctx)
{
    // A different container, or none, in progress means starting from surface 0. Calling again
    // after true would therefore relocate the same entries a second time.
    if (spoBuilding != this)
    {
        spoBuilding = this;
        uiCurrentSurface = 0;
    }
    // Comparing what remains avoids overflow in the addition. 45 surfaces give ends of 20, 40 and
    // 45.
    const uint32_t end =
        muiSurfaceCount - uiCurrentSurface < kSurfacesPerCall ? muiSurfaceCount : uiCurrentSurface + kSurfacesPerCall;
    HGStaticSurface_SP::sConstructionData data = {mpRenderLists, muiRenderListCount, mpMaterials, muiMaterialCount};
    while (uiCurrentSurface < end)
    {
        HGStaticSurface*& surface = mppSurfaces[uiCurrentSurface];
        ctx.RelocateField(surface);
        if (surface != nullptr && !ctx.IsArrayInsideData(surface, 1, sizeof(HGStaticSurface), 4))
        {
            DTPrintf("HGStaticSurfaceContainer: surface %u lies outside the data; it is left out\n", uiCurrentSurface);
            surface = nullptr;
        }
        if (surface != nullptr)
        {
            // Constructs over the loaded record, so no memory is allocated and the surface lives
            // as long as the data.
            new (surface) HGStaticSurface(ctx, data);
        }
        ++uiCurrentSurface;
    }
    if (uiCurrentSurface < muiSurfaceCount)
    {
        return false;
    }
    spoBuilding = nullptr;
    uiCurrentSurface = 0;
    uint64_t meshes = 0;
    for (uint32_t i = 0; i < muiSurfaceCount; ++i)
    {
        meshes += mppSurfaces[i] != nullptr ? mppSurfaces[i]->GetMeshCount() : 0;
    }
    // 30 meshes need 60 entries. An overlapping pool is rejected because queuing entries would
    // overwrite the records being drawn.
    if (!ctx.IsArrayInsideData(mpRenderEntries, 2 * meshes, sizeof(sHGRenderEntry), 4) || PoolOverlapsRecords(2 * meshes))
    {
        DTPrintf("HGStaticSurfaceContainer: its render-entry pool has no room for two entries per mesh (%u meshes); "
                 "it draws nothing\n",
                 (uint32_t)meshes);
        mpRenderEntries = nullptr;
    }
    return true;
}
