/*
 * Gathers one camera's visible objects into linked lists by render group, then flattens chosen
 * groups into a depth-sorted pointer array for the opaque or the transparent pass. Initialize
 * comes first, then the adds, then the sorts, which leave the lists linked so that both passes can
 * walk the same entries. The sorts do write each accepted entry's view depth, so a later sort with
 * another view overwrites it.
 */
#include "Engine/framework/World/DynamicObjectBatch.h"

#include <cstring>

#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/World/ModelInstanceSeam.h"
#include "Engine/framework/World/DepthSort.h"
#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Math/HMMath.h"
#include "Libraries/Base/Memory/WorkMemory.h"

namespace world
{
DynamicObjectBatch::DynamicObjectBatch() : mpCamera(nullptr), maGroups{} {}

void DynamicObjectBatch::Uninitialize()
{
    mpCamera = nullptr;
    // Only the list heads are dropped; the entries' work memory is not given back here.
    for (RenderGroup& group : maGroups)
    {
        group = {0, nullptr};
    }
}

bool DynamicObjectBatch::AddGameObject(const EFGameObjRenderData* record)
{
    const uint32_t group = record->mpObject->muiRenderGroup;
    // The range test must come first, since AddToGroup indexes maGroups unchecked.
    return group < kRenderGroupCount && AddToGroup(record, group);
}

bool DynamicObjectBatch::RadixSortByDepth(EFGameObjRenderData** entries, uint32_t n)
{
    // The world:: prefix is needed: inside the class the plain name finds this two-argument
    // member, not the template.
    return world::RadixSortByDepth(entries, n, [](const EFGameObjRenderData* e) { return e->mfViewDepth; });
}

uint32_t DynamicObjectBatch::ZSort(Pass pass, uint64_t mask, const DTMatrix& view, EFGameObjRenderData**& out,
                                   uint32_t& total) const
{
    total = 0;
    out = nullptr;
    for (uint32_t g = 0; g < kRenderGroupCount; ++g)
    {
        if ((mask >> g) & 1u)
        {
            // Counts entries before any filtering, so total is an upper bound for n. The caller
            // must release by total, not by the returned count.
            total += maGroups[g].muiCount;
        }
    }
    DTAlignedWorkMemory<1>* work = memory::gpWorkMemory;
    out = work != nullptr ? static_cast<EFGameObjRenderData**>(work->Get(ArrayBytes(total))) : nullptr;
    const ModelInstanceSeam* models = ModelInstanceSeam::Get();
    if (out == nullptr || models == nullptr)
    {
        if (out != nullptr)
        {
            // Reached when the array was obtained but no model seam is installed; the release
            // needs total before it is zeroed.
            work->Release(ArrayBytes(total));
        }
        out = nullptr;
        total = 0;
        return 0;
    }
    uint32_t n = 0;
    for (uint32_t g = 0; g < kRenderGroupCount; ++g)
    {
        if (((mask >> g) & 1u) == 0)
        {
            continue;
        }
        for (EFGameObjRenderData* e = maGroups[g].mpHead; e != nullptr; e = e->mpNext)
        {
            const database::GameObjectInstance* object = e->mpObject;
            const EF3dObj* model = object->mpModel;
            if (model == nullptr ||
                (object->muiGameObjFlags & database::GameObjectInstance::kFlagNotDrawnByBatch) != 0)
            {
                continue;
            }
            const uint32_t flags = models->GetFlags(*model);
            if ((flags & ModelInstanceSeam::kFlagRendered) == 0)
            {
                continue;
            }
            const uint32_t parts = models->GetResourceFlags(*model);
            const bool inTransparentPass = (flags & ModelInstanceSeam::kFlagTransparentPass) != 0;
            // A model flagged for the transparent pass goes there whatever its parts. An unflagged
            // one with both opaque and transparent parts is accepted by both passes.
            const bool accepted =
                pass == kOpaque
                    ? !inTransparentPass && (parts & ModelInstanceSeam::kResourceOpaquePart) != 0
                    : inTransparentPass || (parts & ModelInstanceSeam::kResourceTransparentPart) != 0;
            if (!accepted)
            {
                continue;
            }
            DTVector3d v;
            HMTransformPoint(&v, &view.m[0][0], &e->mSphere.mCenter);
            e->mfViewDepth = v.z;
            out[n++] = e;
        }
    }
    // The result is ignored: without scratch memory the list is still complete, only unsorted.
    RadixSortByDepth(out, n);
    return n;
}

uint32_t DynamicObjectBatch::ZSortOpaqueRenderGroups(uint64_t mask, const DTMatrix& view,
                                                     EFGameObjRenderData**& out, uint32_t& total) const
{
    return ZSort(kOpaque, mask, view, out, total);
}

uint32_t DynamicObjectBatch::ZSortTransparentRenderGroups(uint64_t mask, const DTMatrix& view,
                                                          EFGameObjRenderData**& out, uint32_t& total) const
{
    return ZSort(kTransparent, mask, view, out, total);
}
}  // namespace world
