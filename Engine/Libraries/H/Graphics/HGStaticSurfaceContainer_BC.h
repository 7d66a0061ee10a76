// Static surface container, platform-independent level: an environment's static surfaces, the render list
// of each of its materials and the pool of entries the surfaces queue into while a frame is drawn.
//
// Record (32 bytes, part of the environment): dispatch 0, render-list count 4, render-entry pool 8 (16-byte
// entries), render lists 12 (12 bytes each), static surface count 16, static surface offsets 20, material
// count 24, materials 28 (256 bytes each).
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGStaticSurface.h"

class HGStaticSurfaceContainer_BC
{
public:
    // In place: the pool, list and surface-table offsets become addresses.
    explicit HGStaticSurfaceContainer_BC(const lip::RelocationContext& ctx);
    // Destroys every surface built so far through its virtual destructor (the array is the load unit's).
    virtual ~HGStaticSurfaceContainer_BC();

    // Empties every list and makes this the container being drawn: its lists, and its pool, which holds two
    // entries per mesh of its surfaces (each mesh once drawn, once as a projector receiver); a pool refused
    // at creation (null) takes none.
    void BeginRender();
    // Draws the lists (HGStaticSurface::EndRender). Returns 0.
    uint32_t EndRender();

    uint32_t GetSurfaceCount() const { return muiSurfaceCount; }
    HGStaticSurface* GetSurface(uint32_t i) const;
    sHGRenderList* GetRenderList(uint32_t i) const { return i < muiRenderListCount ? &mpRenderLists[i] : nullptr; }

    // The record as stored (public so its layout can be pinned).
    uint32_t muiRenderListCount;     // 4
    sHGRenderEntry* mpRenderEntries;  // 8
    sHGRenderList* mpRenderLists;    // 12
    uint32_t muiSurfaceCount;        // 16
    HGStaticSurface** mppSurfaces;   // 20

protected:
    // Surfaces [0, n) of the table are built.
    uint32_t BuiltSurfaceCount() const { return spoBuilding == this ? uiCurrentSurface : muiSurfaceCount; }

    // The creation under way (one container at a time): its container and the next surface to build.
    static const HGStaticSurfaceContainer_BC* spoBuilding;
    static uint32_t uiCurrentSurface;
};
