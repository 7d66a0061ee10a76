/*
 * Turns a static surface's render-list offsets into addresses, refusing a table outside the data,
 * and holds the statics through which the container being drawn lends out its pool and lists.
 */
#include "Engine/Libraries/H/Graphics/HGStaticSurface_BC.h"

#include "Libraries/Base/LoadInPlace/RelocationContext.h"

sHGRenderEntry* HGStaticSurface_BC::mspoRenderEntry = nullptr;
sHGRenderEntry* HGStaticSurface_BC::mspoRenderEntryEnd = nullptr;
sHGRenderList* HGStaticSurface_BC::mspoRenderLists = nullptr;
uint32_t HGStaticSurface_BC::muiRenderListsCount = 0;

HGStaticSurface_BC::HGStaticSurface_BC(const lip::RelocationContext& ctx) : HGSurface(ctx)
{
    ctx.RelocateField(mppRenderLists);
    // Without meshes the table is not read, so its offset is not checked.
    if (muiMeshCount == 0)
    {
        return;
    }
    if (mppRenderLists == nullptr || !ctx.IsInsideDataFor(mppRenderLists, muiMeshCount))
    {
        Refuse("static surface", "its render-list offsets lie outside the data");
        return;
    }
    for (uint32_t i = 0; i < muiMeshCount; ++i)
    {
        ctx.RelocateField(mppRenderLists[i]);
    }
}
