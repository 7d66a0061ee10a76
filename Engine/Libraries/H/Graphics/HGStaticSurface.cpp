/*
 * Defers static mesh drawing so that it happens grouped by material. Render and
 * RenderRecvProjectors only take entries from a shared pool and link them into the render list
 * matching each mesh. EndRender later walks the shared lists and issues the draws, so it must
 * follow the frame's queueing calls.
 */
#include "Engine/Libraries/H/Graphics/HGStaticSurface.h"

#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGMaterialMgr.h"
#include "Engine/Libraries/H/Graphics/HGPipeline.h"
#include "Libraries/Base/Debug/DTPrintf.h"

void HGStaticSurface::Queue(const sHGRenderData& rd, bool projectors)
{
    for (uint32_t i = 0; i < muiMeshCount; ++i)
    {
        // The end pointer is exclusive. With five meshes and room for three, the check fails at i
        // = 3 and two are reported; later calls find null and return silently.
        if (mspoRenderEntry == nullptr || mspoRenderEntry >= mspoRenderEntryEnd)
        {
            if (mspoRenderEntry != nullptr)
            {
                DTPrintf("HGStaticSurface: the render-entry pool is used up; %u meshes are not drawn this frame\n",
                         muiMeshCount - i);
                mspoRenderEntry = nullptr;  // reported once per frame
            }
            return;
        }
        sHGRenderEntry* entry = mspoRenderEntry++;
        sHGRenderList* list = mppRenderLists[i];
        sHGRenderEntry*& head = projectors ? list->mpProjectorEntries : list->mpMeshEntries;
        // Pushing at the head needs no tail pointer but reverses the order: meshes queued A, B, C
        // are drawn C, B, A.
        entry->mpNext = head;
        entry->mpMesh = &mpMeshes[i];
        entry->mRenderData = rd;
        head = entry;
    }
}

void HGStaticSurface::Render(const sHGRenderData& rd)
{
    // A nonzero result skips PostRender as well as the queueing.
    if (PreRender(0) != 0)
    {
        return;
    }
    Queue(rd, false);
    PostRender(0);
}

void HGStaticSurface::RenderRecvProjectors(const sHGRenderData& rd)
{
    Queue(rd, true);
}

void HGStaticSurface::EndRender()
{
    for (uint32_t l = 0; l < muiRenderListsCount; ++l)
    {
        sHGRenderList& list = mspoRenderLists[l];
        sHGMaterial* material = list.mpMaterial;
        if (material == nullptr)
        {
            continue;
        }
        for (sHGRenderEntry* e = list.mpMeshEntries; e != nullptr; e = e->mpNext)
        {
            HGMaterialMgr_SP::BeginMaterialRender(material, e->mpMesh);
            if (material->mpPipeline != nullptr)
            {
                material->mpPipeline->Execute(e->mpMesh, e->mRenderData);
            }
            HGMaterialMgr_SP::EndMaterialRender(material);
        }
        // Projector passes come after the same list's ordinary meshes, sharing one begin/end pair
        // per material.
        if (list.mpProjectorEntries != nullptr)
        {
            BeginProjectorMapping(material);
            for (sHGRenderEntry* e = list.mpProjectorEntries; e != nullptr; e = e->mpNext)
            {
                RenderProjectorMapping(e->mpMesh, e->mRenderData);
            }
            EndProjectorMapping(material);
        }
    }
    HGStaticSurface_SP::EndRender();
}
