// One camera's game objects of one frame, found visible by culling and sorted into 64 render groups, and
// the depth sorts that drawing takes them in. Entries and sort arrays live in the work memory and are
// released with it at the end of the frame; a batch keeps nothing from one frame to the next.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Libraries/Base/Math/EGSphere.h"
#include "Libraries/Base/Memory/WorkMemory.h"

class DTMatrix;

namespace database
{
class GameObjectInstance;
}

namespace world
{
class CullingCamera;

// What culling records for one object and one camera; batches hold copies.
struct EFGameObjRenderData
{
    database::GameObjectInstance* mpObject;
    float mfDistance;             // squared distance between the object's and the camera's positions
    EGSphere mSphere;             // clipping sphere, world space
    EFGameObjRenderData* mpNext;  // next entry of the same render group, newest first
    float mfViewDepth;            // view-space z of the sphere centre, written by the depth sorts
    sHGRenderData mRenderData;
};
static_assert(sizeof(EFGameObjRenderData) <= 48, "a batch entry fits its 48-byte reservation");
static_assert(offsetof(EFGameObjRenderData, mSphere) == 8, "render data: the sphere follows the distance");
static_assert(offsetof(EFGameObjRenderData, mpNext) == 24, "render data: the group link follows the sphere");
static_assert(offsetof(EFGameObjRenderData, mRenderData) == 32, "render data: the render words come last");

class DynamicObjectBatch
{
public:
    static constexpr uint32_t kRenderGroupCount = 64;
    static constexpr uint32_t kEntryReservation = 48;

    struct RenderGroup
    {
        uint32_t muiCount;
        EFGameObjRenderData* mpHead;
    };

    DynamicObjectBatch();
    ~DynamicObjectBatch() = default;

    // Sets the camera of the pass and empties the groups: entries of a pass that no PostRender released
    // (a pass while paused runs before the frame's clean-up) are not drawn again.
    void Initialize(const CullingCamera* camera)
    {
        Uninitialize();
        mpCamera = camera;
    }
    // Camera null, every group empty.
    void Uninitialize();

    // A copy of the record, from the work memory, at the front of the object's render group. False (and
    // nothing written) when the group is out of range or the work memory is full.
    bool AddGameObject(const EFGameObjRenderData* record);
    // The same for a group the caller has checked to be below kRenderGroupCount (the culling pass).
    bool AddToGroup(const EFGameObjRenderData* record, uint32_t group)
    {
        EFGameObjRenderData* entry = NewEntry(group);
        if (entry == nullptr)
        {
            return false;
        }
        EFGameObjRenderData* next = entry->mpNext;
        *entry = *record;
        entry->mpNext = next;
        return true;
    }
    // A new entry from the work memory at the front of a group below kRenderGroupCount, its link set and
    // every other field for the caller to write before anything reads the group; null when the work memory
    // is full.
    EFGameObjRenderData* NewEntry(uint32_t group)
    {
        void* slot = memory::gpWorkMemory != nullptr ? memory::gpWorkMemory->Get(kEntryReservation) : nullptr;
        if (slot == nullptr)
        {
            return nullptr;
        }
        EFGameObjRenderData* entry = static_cast<EFGameObjRenderData*>(slot);
        entry->mpNext = maGroups[group].mpHead;
        maGroups[group].mpHead = entry;
        ++maGroups[group].muiCount;
        return entry;
    }

    // The accepted entries of the groups in mask, sorted by view depth, ascending (stable: list order
    // within a group, lower groups first). out receives an array of total pointers taken from the work
    // memory (total: the entries of the selected groups, which the caller gives back), null when it could
    // not be had (then 0 is returned and nothing was reserved).
    uint32_t ZSortOpaqueRenderGroups(uint64_t mask, const DTMatrix& view, EFGameObjRenderData**& out,
                                     uint32_t& total) const;
    uint32_t ZSortTransparentRenderGroups(uint64_t mask, const DTMatrix& view, EFGameObjRenderData**& out,
                                          uint32_t& total) const;

    const CullingCamera* GetCamera() const { return mpCamera; }
    const RenderGroup& GetRenderGroup(uint32_t group) const { return maGroups[group]; }

    // The bytes of a pointer array of n entries: n pointers, rounded up to 16.
    static unsigned long ArrayBytes(uint32_t n) { return (n * sizeof(void*) + 15u) & ~15ul; }
    // The stable sort of entries by view depth (its float order), with a scratch array of n from the work
    // memory; false when the scratch could not be had (entries then stay in list order).
    static bool RadixSortByDepth(EFGameObjRenderData** entries, uint32_t n);

private:
    enum Pass
    {
        kOpaque,
        kTransparent
    };
    uint32_t ZSort(Pass pass, uint64_t mask, const DTMatrix& view, EFGameObjRenderData**& out,
                   uint32_t& total) const;

    const CullingCamera* mpCamera;
    RenderGroup maGroups[kRenderGroupCount];
};
}  // namespace world
