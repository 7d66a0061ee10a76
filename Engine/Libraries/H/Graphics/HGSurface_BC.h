// Surface, platform-independent level: a drawable made of meshes, each drawn with its material's pipeline.
// Surfaces live in load units and are built in place: a surface record is {dispatch, mesh count, meshes}
// and the kinds of surface add their own words behind it.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGMesh.h"

class HGSurface_BC
{
public:
    // In place: the record's words stay as stored.
    HGSurface_BC() {}
    virtual ~HGSurface_BC() {}
    // Before drawing pass `pass`; non-zero tells the caller to skip the surface.
    virtual uint32_t PreRender(uint32_t) { return 0; }
    virtual void PostRender(uint32_t) {}

    uint32_t GetMeshCount() const { return muiMeshCount; }
    sHGMesh* GetMesh(uint32_t i) const { return i < muiMeshCount ? &mpMeshes[i] : nullptr; }

    // The record as stored (public so its layout can be pinned).
    uint32_t muiMeshCount;  // 4
    sHGMesh* mpMeshes;      // 8
};
static_assert(sizeof(HGSurface_BC) == 12, "the surface record is 12 bytes");
