// Culling of game objects per camera: the sphere-against-planes test, distance bands with hysteresis,
// and the pass that sorts every enabled and cut-scene object into the cameras' batches and rebuilds the
// three pipelines (in view, physics, animation) for the next frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/framework/Database/GameObjectTypes.h"
#include "Libraries/Base/Math/EGFrustum.h"
#include "Libraries/Base/Math/EGSphere.h"

namespace database
{
class GameObjectInstance;
}

namespace world
{
class DynamicObjectBatch;
class ModelInstanceSeam;
class WorldManager;
struct EFGameObjRenderData;

// Sphere-against-planes result: 0 outside some plane (the test stops there), else kMaskInside with bit k
// set for each plane k the sphere straddles.
constexpr uint32_t kMaskInside = 0x10000000u;
uint32_t SpherePlaneMask(const EGSphere& sphere, const EGPlane* planes, uint32_t count);

// The distance band (0 to 4) of a squared distance, keeping the object's current band within the
// hysteresis. A negative band distance means the band has no upper limit.
uint32_t ClipDistanceTest(const database::GameObjectInstance& object, float squaredDistance);

// Clip flags the culling acts on: the start of the fold over the cameras (without a camera, less the
// logic bit), a cut-scene object's.
constexpr uint32_t kClipFlagsFoldStart = 0x3F79F;
constexpr uint32_t kClipFlagsCutScene = 0x480;
constexpr uint32_t kClipNotifyVisibility = 0x10000000u;
// Render flags: clipping against the guard band is needed (the straddled planes in bits 8 to 13).
constexpr uint16_t kRenderFlagGuardClip = 0x8000;
constexpr uint16_t kRenderFlagsAllGuardPlanes = 0xBF00;

// Per camera and per object, reused for every object.
struct FrustumAndDistanceInfo
{
    float mfDistance;
    uint8_t mbVisible;
    uint32_t muiFrustumMask;
    uint32_t muiGuardMask;
    uint32_t muiClipFlags;
    uint32_t muiBand;

    void Reset(float distance)
    {
        mfDistance = distance;
        mbVisible = 0;
        muiFrustumMask = 0;
        muiGuardMask = 0;
        muiClipFlags = 0;
        muiBand = 0;
    }
};

// What one pass keeps of each camera: its planes and position, copied once so the per-object test reads
// them from one place.
struct CullingView
{
    EGPlane maFrustum[EGFrustum::kNbPlanes];
    EGPlane maGuardBand[EGFrustum::kNbPlanes];
    DTVector3d mPosition;
    bool mbUsable;  // false: a degenerate frustum, in whose view nothing lies
};

// What notification 12 carries.
struct EFVisibilityNotifyData
{
    uint32_t muiBand;
    uint32_t muiVisible;
    uint32_t muiClipFlags;
};

class EnabledDynamicObjectBatchBuilder
{
public:
    // One info per batch; views[i] belongs to batches[i].
    EnabledDynamicObjectBatchBuilder(WorldManager& world, DynamicObjectBatch* batches,
                                     const CullingView* views, uint32_t count);
    ~EnabledDynamicObjectBatchBuilder();
    EnabledDynamicObjectBatchBuilder(const EnabledDynamicObjectBatchBuilder&) = delete;
    EnabledDynamicObjectBatchBuilder& operator=(const EnabledDynamicObjectBatchBuilder&) = delete;

    // Culls one object against every camera: its batches, the world's pipelines (empty when the pass
    // starts), its clip flags, band, in-view word and visibility notification follow.
    void AddToRenderGroup(EFGameObjRenderData* record);
    // AddToRenderGroup of a record made for the object (its clipping sphere, nothing else yet).
    void AddObject(database::GameObjectInstance* object);
    // AddObject of objects[0 .. count-1], in that order. No software prefetching: the records lie one after
    // another in their load units and pools and the processor streams them; asking for their lines, and
    // for their transforms' and models', measured slower (the instructions cost more than the waits saved).
    // Nor are the in-view entries held back, to be written later without a branch on visibility: the copies
    // measured slower than the wrong guesses they save. With one camera the spheres of a run of objects are
    // fetched and tested together, before each object of the run is concluded in turn.
    void AddObjects(database::GameObjectInstance* const* objects, size_t count);

    // Entries the batches refused (render group out of range, work memory full) during this pass.
    uint32_t GetBadGroupCount() const { return muiBadGroups; }
    uint32_t GetDroppedCount() const { return muiDropped; }

    // A camera's six planes in columns (normal x, y, z and distance, each 8 wide: two groups of four, the
    // last two lanes never outside nor straddled), so that one sphere meets four planes at once. Aligned,
    // so that the test takes its columns straight from memory.
    struct alignas(16) PlaneColumns
    {
        float mafNx[8];
        float mafNy[8];
        float mafNz[8];
        float mafD[8];
    };
    // The first camera's six planes, each component in all four lanes (normal x, y, z, distance), so that
    // four spheres meet one plane at once.
    struct alignas(16) PlaneBroadcasts
    {
        float maf[EGFrustum::kNbPlanes][4][4];
    };

private:
    void AddToBatch(uint32_t i, const EFGameObjRenderData* record);
    // AddToRenderGroup with one camera, for an object that is culled: its batch entry is the record's
    // copy, or (no record) written in the work memory where it lies. models: the seam, null without a model
    // instance; frustum: the sphere's SphereColumnsClass against the camera's frustum (0 when the camera
    // is not usable); eye: the camera's position. True when the object's visibility was notified.
    bool CullInOneView(database::GameObjectInstance& o, const ModelInstanceSeam* models, const EGSphere& sphere,
                       uint32_t frustum, const DTVector3d& eye, EFGameObjRenderData* record);
    // AddObjects with one camera.
    void AddObjectsInOneView(database::GameObjectInstance* const* objects, size_t count);
    // What follows the cameras' tests: the band (stored when storesBand: distance clipping, not in a cut
    // scene), clip flags, pipelines, in-view word and notification (then true).
    bool Conclude(database::GameObjectInstance& o, const ModelInstanceSeam* models, uint32_t clip,
                  uint32_t band, bool storesBand, bool visible, bool added);

    WorldManager& mWorld;
    DynamicObjectBatch* mpBatches;
    const CullingView* mpViews;
    uint32_t muiCount;
    FrustumAndDistanceInfo* mpInfos;
    uint8_t* mpColumnBytes;   // what holds the columns: heaps need not align to 16
    PlaneColumns* mpColumns;  // per view: its frustum, then its guard band
    PlaneBroadcasts* mpBroadcasts;  // the first view's frustum
    uint32_t muiBadGroups;
    uint32_t muiDropped;
};

// The clipping sphere of an object: its model instance's; an object without one is a point at its
// transform's position (no transform: the origin).
void GetClippingSphere(const database::GameObjectInstance& object, EGSphere& out);
}  // namespace world
