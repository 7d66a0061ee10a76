// Environment clones: the many placed copies of a few small models (plants, rocks, props) of an
// environment, each a 96-byte record with its placement and bounding sphere, drawn with its model's
// dynamic surface through the graphics layer's clone path. Per frame and camera the clones of the regions
// in view are culled by distance and frustum, faded out with distance and put on two render lists (opaque,
// translucent) shared by every container; the lists may be depth-sorted. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Libraries/Base/Math/DTVector3d.h"
#include "Libraries/Base/Math/EGFrustum.h"
#include "Libraries/Base/Math/EGSphere.h"

class DTMatrix;
class HGDynamicSurface;

namespace lip
{
class RelocationContext;
}
namespace world
{
class CullingCamera;
}

namespace database
{
struct EnvRegionInFrustum;
struct EnvCloneModel;

// One clone. The first 88 bytes are the graphics layer's clone record (sHGClone): orientation and scale
// in rows 0 to 2 with the alpha at [0][3], the position in row 3.
struct EnvCloneData
{
    float mafPlacement0[3];
    float mfAlpha;              // 0x0C: written when listed
    float mafPlacement1[11];
    float mfRadius;             // 0x3C
    DTVector3d mCenter;         // 0x40
    float mfDistanceSquared;    // 0x4C: written when listed
    uint8_t mucNeedsClipping;   // 0x50: written when listed
    uint8_t maUnused51[3];
    EnvCloneData* mpNext;       // 0x54: the next clone of its render list
    EnvCloneModel* mpModel;     // 0x58
    uint32_t muiUnused5C;

    const sHGClone* AsHGClone() const { return reinterpret_cast<const sHGClone*>(this); }
};
static_assert(sizeof(EnvCloneData) == 96, "a clone is 96 bytes");
static_assert(offsetof(EnvCloneData, mfAlpha) == 0x0C, "clone alpha");
static_assert(offsetof(EnvCloneData, mfRadius) == 0x3C, "clone radius");
static_assert(offsetof(EnvCloneData, mCenter) == 0x40, "clone centre");
static_assert(offsetof(EnvCloneData, mfDistanceSquared) == 0x4C, "clone distance");
static_assert(offsetof(EnvCloneData, mucNeedsClipping) == 0x50, "clone clipping byte");
static_assert(offsetof(EnvCloneData, mpNext) == offsetof(sHGClone, mpNext), "clone link where the graphics layer reads it");
static_assert(offsetof(EnvCloneData, mpModel) == 0x58, "clone model");

struct EnvCloneModel
{
    static constexpr uint32_t kMotion = 0x1;       // its motion parameters are passed to drawing
    static constexpr uint32_t kNoDistance = 0x2;   // never culled or faded by distance
    static constexpr uint32_t kRenderFlag4 = 0x4;  // drawn with render flag 0x4
    static constexpr uint32_t kTranslucent = 0x8;
    static constexpr uint32_t kPaused = 0x20;      // written at run time

    uint32_t muiFlags;
    HGDynamicSurface* mpOwnSurface;
    HGDynamicSurface* mpDrawSurface;  // its own unless replaced
    const DTMatrix* mpBaseMatrix;     // handed unchanged to drawing
    float mafMotion[4];
    float mfFadeDistance;             // F
    float mfFadeDistanceSquared;      // F^2
    float mfCullDistance;             // F + 10
    float mfCullDistanceSquared;      // (F + 10)^2

    // Draws count clones from clone on (the render list's links) with the draw surface.
    void Render(const EnvCloneData* clone, unsigned long count) const;
    void SetFadeDistance(float distance);

    static void SetGlobalCullDistanceFactor(float k);
    static float GetGlobalCullDistanceFactor() { return sfCullFactor; }
    static void SetGlobalFadingEnabled(bool on) { sbFading = on; }
    static bool GetGlobalFadingEnabled() { return sbFading; }

    static float sfCullFactor;         // k
    static float sfCullFactorSquared;  // k^2
    static float sfCullFactorInverse;  // 1/k
    static bool sbFading;
};
static_assert(sizeof(EnvCloneModel) == 48, "a clone model is 48 bytes");
static_assert(offsetof(EnvCloneModel, mafMotion) == 0x10, "clone model motion");
static_assert(offsetof(EnvCloneModel, mfFadeDistance) == 0x20, "clone model fade distance");
static_assert(offsetof(EnvCloneModel, mfCullDistanceSquared) == 0x2C, "clone model cull distance");

struct EnvCloneGroup
{
    EnvCloneModel* mpModel;
    uint32_t muiCloneCount;
    EnvCloneData* mpClones;

    // The clones of a group of a region that straddles the frustum: distance tests, then each clone's
    // sphere against the frustum planes the hint names and, when it crosses them, the guard band.
    void BuildRenderListsAndCheckCulling(const EGFrustum& frustum, const EGFrustum& guard, uint16_t hint,
                                         float regionDistance, const DTVector3d& camera, bool paused) const;
};
static_assert(sizeof(EnvCloneGroup) == 12, "a clone group is 12 bytes");

// A render list of clones, linked through their next field.
struct EnvCloneList
{
    EnvCloneData* mpFirst;
    EnvCloneData* mpLast;
    uint32_t muiCount;
};

class EnvCloneContainer
{
public:
    // In place (offsets count from the relocation context's base, the environment item).
    explicit EnvCloneContainer(const lip::RelocationContext& ctx);
    // The last live container releases the sort table; each model's own surface is destroyed.
    ~EnvCloneContainer();

    // Null when the stored container at `at` bytes of an item (available bytes from the item on) keeps its
    // tables inside the image, its groups' models in its model table and its groups' clones in its clone
    // array; else the reason.
    static const char* Check(const uint8_t* item, unsigned long available, uint32_t at);

    // True on the (model count + 1)-th call, false before (the models' surfaces are built with the
    // container); the count is shared by every container.
    bool ContinueCreation(const lip::RelocationContext& ctx);

    // Culls the clones of the listed regions onto the render lists.
    void BuildRenderLists(const world::CullingCamera& camera, const EnvRegionInFrustum* regions, bool paused) const;
    // Appends a clone to the opaque list (an opaque model at full alpha) or the translucent one (alpha
    // above 0); its alpha, distance, model and clipping byte are stored.
    static void AddCloneToRenderList(EnvCloneModel* model, EnvCloneData* clone, float alpha, float distanceSquared,
                                     bool paused, bool clip);
    // Depth-sorts the lists whose switch is set: opaque nearest first, translucent farthest first.
    static void SortRenderLists(unsigned long opaque, unsigned long translucent);
    static void RenderOpaqueClones();
    static void RenderTransparentClones();
    static void PostRender();

    // Model a is drawn with model b's own surface from now on; indexes outside the table do nothing.
    void ReplaceEnvCloneModel(uint32_t a, uint32_t b) const;
    // The model index of each group with a clone centre nearer to centre than radius, appended at
    // out[count] while count < maximum.
    void ListClonesInSphere(const DTVector3d& centre, float radius, uint32_t maximum, uint32_t& count,
                            uint32_t* out) const;

    uint32_t GetModelCount() const { return muiFirstModelCount + muiSecondModelCount; }
    EnvCloneModel* GetModel(uint32_t i) const { return i < GetModelCount() ? mppModels[i] : nullptr; }
    uint32_t GetCloneCount() const { return muiCloneCount; }
    uint32_t GetGroupCount() const { return muiGroupCount; }
    EnvCloneData* GetClone(uint32_t i) const { return i < muiCloneCount ? &mpClones[i] : nullptr; }

    static const EnvCloneList& GetOpaqueList() { return sOpaque; }
    static const EnvCloneList& GetTranslucentList() { return sTranslucent; }
    static uint32_t GetSortCapacity() { return suiSortCapacity; }

    // The record as stored.
    uint32_t muiFirstModelCount;
    uint32_t muiSecondModelCount;
    EnvCloneModel** mppModels;
    uint32_t muiCloneCount;
    uint32_t muiGroupCount;
    EnvCloneData* mpClones;
    EnvCloneGroup* mpGroups;

private:
    static void Append(EnvCloneList& list, EnvCloneData* clone);
    static void SortList(EnvCloneList& list, bool descending);
    static void RenderList(const EnvCloneList& list);

    static EnvCloneList sOpaque;
    static EnvCloneList sTranslucent;
    static EnvCloneData** spSortTable;
    static uint32_t suiSortCapacity;
    static uint32_t suiLiveContainers;
    static uint32_t suiCreationCalls;
    static bool sbReportedSortOverflow;
};
static_assert(sizeof(EnvCloneContainer) == 28, "a clone container is 28 bytes");
static_assert(offsetof(EnvCloneContainer, mppModels) == 0x08, "clone model table");
static_assert(offsetof(EnvCloneContainer, mpClones) == 0x14, "clone array");
static_assert(offsetof(EnvCloneContainer, mpGroups) == 0x18, "clone group array");

// 0 outside, 1 inside, 2 intersecting: planes k (0 to 5) tested only when the hint has 0x8000 or
// 0x100 << k, in the order 0, 2, 3, 5, 4, 1.
uint32_t gIntersectSphereWithFrustumUsingHint(const EGSphere& sphere, const EGFrustum& frustum, uint16_t hint);
}  // namespace database
