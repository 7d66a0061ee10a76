// Static surface container of this platform: loads the container's materials, gives render list i
// material i, and builds the static surfaces a slice at a time.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGStaticSurfaceContainer_BC.h"
#include "Libraries/Base/LoadInPlace/LoadInPlaceBase.h"

class HGStaticSurfaceContainer_SP : public HGStaticSurfaceContainer_BC
{
public:
    static constexpr uint32_t kSurfacesPerCall = 20;

    // In place: materials relocated and loaded, render list i given material i. Tables outside the data are
    // reported and left empty; lists beyond the materials keep no material (they draw nothing).
    explicit HGStaticSurfaceContainer_SP(const lip::RelocationContext& ctx);
    ~HGStaticSurfaceContainer_SP() override {}

    // Builds the next surfaces (at most 20), continuing where the last call stopped; false while surfaces
    // remain, true when all are built. A surface entry outside the data is reported and skipped; a render-
    // entry pool without room for two entries per mesh (inside the data and clear of the container's and
    // its surfaces' records) is reported and the container queues nothing.
    bool ContinueCreation(const lip::RelocationContext& ctx);

    uint32_t GetMaterialCount() const { return muiMaterialCount; }
    sHGMaterial* GetMaterial(uint32_t i) const { return i < muiMaterialCount ? &mpMaterials[i] : nullptr; }

    uint32_t muiMaterialCount;  // 24
    sHGMaterial* mpMaterials;   // 28

private:
    // The pool of that many entries would lie over one of the container's or its surfaces' records.
    bool PoolOverlapsRecords(uint64_t entries) const;
};
static_assert(sizeof(HGStaticSurfaceContainer_SP) == 32, "the static surface container record is 32 bytes");
LIP_STATIC_ASSERT_OFFSET(HGStaticSurfaceContainer_SP, muiRenderListCount, 4)
LIP_STATIC_ASSERT_OFFSET(HGStaticSurfaceContainer_SP, mpRenderEntries, 8)
LIP_STATIC_ASSERT_OFFSET(HGStaticSurfaceContainer_SP, mpRenderLists, 12)
LIP_STATIC_ASSERT_OFFSET(HGStaticSurfaceContainer_SP, muiSurfaceCount, 16)
LIP_STATIC_ASSERT_OFFSET(HGStaticSurfaceContainer_SP, mppSurfaces, 20)
LIP_STATIC_ASSERT_OFFSET(HGStaticSurfaceContainer_SP, muiMaterialCount, 24)
LIP_STATIC_ASSERT_OFFSET(HGStaticSurfaceContainer_SP, mpMaterials, 28)
