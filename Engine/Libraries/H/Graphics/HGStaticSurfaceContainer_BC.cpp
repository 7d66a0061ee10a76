/*
 * Frames the drawing of an environment's static surfaces: BeginRender clears the lists and points
 * the surfaces' shared statics at this container's pool and lists, surfaces queue meshes in
 * between, and EndRender draws them. During a creation, spoBuilding and uiCurrentSurface limit the
 * destructor, GetSurface and BeginRender to surfaces already built.
 */
#include "Engine/Libraries/H/Graphics/HGStaticSurfaceContainer_BC.h"

#include "Libraries/Base/LoadInPlace/RelocationContext.h"

const HGStaticSurfaceContainer_BC* HGStaticSurfaceContainer_BC::spoBuilding = nullptr;
uint32_t HGStaticSurfaceContainer_BC::uiCurrentSurface = 0;

HGStaticSurfaceContainer_BC::HGStaticSurfaceContainer_BC(const lip::RelocationContext& ctx)
{
    ctx.RelocateField(mpRenderEntries);
    ctx.RelocateField(mpRenderLists);
    ctx.RelocateField(mppSurfaces);
}

HGStaticSurfaceContainer_BC::~HGStaticSurfaceContainer_BC()
{
    const uint32_t built = BuiltSurfaceCount();
    for (uint32_t i = 0; i < built; ++i)
    {
        if (mppSurfaces[i] != nullptr)
        {
            mppSurfaces[i]->~HGStaticSurface();
        }
    }
    // Destroyed halfway through its creation, the container gives up the shared state, so a later
    // one at the same address is not taken for it.
    if (spoBuilding == this)
    {
        spoBuilding = nullptr;
        uiCurrentSurface = 0;
    }
}

HGStaticSurface* HGStaticSurfaceContainer_BC::GetSurface(uint32_t i) const
{
    return i < BuiltSurfaceCount() ? mppSurfaces[i] : nullptr;
}

void HGStaticSurfaceContainer_BC::BeginRender()
{
    uint32_t meshes = 0;
    const uint32_t built = BuiltSurfaceCount();
    for (uint32_t i = 0; i < built; ++i)
    {
        meshes += mppSurfaces[i] != nullptr ? mppSurfaces[i]->GetMeshCount() : 0;
    }
    for (uint32_t l = 0; l < muiRenderListCount; ++l)
    {
        mpRenderLists[l].mpMeshEntries = nullptr;
        mpRenderLists[l].mpProjectorEntries = nullptr;
    }
    HGStaticSurface_BC::mspoRenderEntry = mpRenderEntries;
    // Surfaces of 2 and 1 meshes put the end 6 entries in.
    HGStaticSurface_BC::mspoRenderEntryEnd = mpRenderEntries != nullptr ? mpRenderEntries + 2 * meshes : nullptr;
    HGStaticSurface_BC::mspoRenderLists = mpRenderLists;
    HGStaticSurface_BC::muiRenderListsCount = muiRenderListCount;
    HGStaticSurface::BeginRender();
}

uint32_t HGStaticSurfaceContainer_BC::EndRender()
{
    HGStaticSurface::EndRender();
    return 0;
}
