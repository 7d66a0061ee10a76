// Static surface, platform-independent level: level geometry of an environment. It is never drawn at
// once: Render queues its meshes on the render lists of their materials in its container, and the container
// draws list by list at its end.
//
// Record: the surface record, then at 12 the offset of mesh-count offsets, each to the render list of that
// mesh's material in the container.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Graphics/HGSurface.h"
#include "Libraries/Base/LoadInPlace/LoadInPlaceBase.h"

struct sHGMaterial;

// One queued mesh (16 bytes): the next entry, the mesh, the render data it is drawn with.
struct sHGRenderEntry
{
    sHGRenderEntry* mpNext;
    sHGMesh* mpMesh;
    sHGRenderData mRenderData;
};
static_assert(sizeof(sHGRenderEntry) == 16, "a render entry is 16 bytes");

// One material's render list (12 bytes); both heads are run time, cleared by the container's BeginRender.
struct sHGRenderList
{
    sHGMaterial* mpMaterial;
    sHGRenderEntry* mpMeshEntries;
    sHGRenderEntry* mpProjectorEntries;
};
static_assert(sizeof(sHGRenderList) == 12, "a render list is 12 bytes");

class HGStaticSurface_BC : public HGSurface
{
public:
    // In place: the surface part, then the render-list offsets become addresses.
    explicit HGStaticSurface_BC(const lip::RelocationContext& ctx);

    // The render list of mesh i.
    sHGRenderList* GetRenderList(uint32_t i) const { return i < muiMeshCount ? mppRenderLists[i] : nullptr; }

    sHGRenderList** mppRenderLists;  // 12

    // The drawing state of the container being drawn (one at a time): the next free entry of its pool and
    // the pool's end, and its lists.
    static sHGRenderEntry* mspoRenderEntry;
    static sHGRenderEntry* mspoRenderEntryEnd;
    static sHGRenderList* mspoRenderLists;
    static uint32_t muiRenderListsCount;
};
static_assert(sizeof(HGStaticSurface_BC) == 16, "the static surface record is 16 bytes");
LIP_STATIC_ASSERT_OFFSET(HGStaticSurface_BC, muiMeshCount, 4)
LIP_STATIC_ASSERT_OFFSET(HGStaticSurface_BC, mpMeshes, 8)
LIP_STATIC_ASSERT_OFFSET(HGStaticSurface_BC, mppRenderLists, 12)
