#include "Engine/framework/World/Culling.h"

#include <emmintrin.h>

#include <cfloat>
#include <cstring>
#include <limits>

#include "Engine/framework/Collision/Physic/EFPhysic.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/World/AnimationSeam.h"
#include "Engine/framework/World/DynamicObjectBatch.h"
#include "Engine/framework/World/ModelInstanceSeam.h"
#include "Engine/framework/World/WorldManager.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTAssert.h"

// The one-camera pass is one loop: its steps are kept in it.
#define CULLING_INLINE inline __attribute__((always_inline))

namespace world
{
using database::GameObjectInstance;

namespace
{
const uint32_t kClipEnableDistance = 0x1;
const uint32_t kClipEnableNotifyEveryPass = 0x2;
const uint32_t kPhysicClipped = 0x10000;
const uint32_t kBands = EFClippingParams::kBandCount;

using PlaneColumns = EnabledDynamicObjectBatchBuilder::PlaneColumns;
const DTVector3d kOrigin(0.0f, 0.0f, 0.0f);

void ToColumns(const EGPlane* planes, PlaneColumns& out)
{
    for (uint32_t k = 0; k < 8; ++k)
    {
        const bool real = k < EGFrustum::kNbPlanes;
        out.mafNx[k] = real ? planes[k].mNormal.x : 0.0f;
        out.mafNy[k] = real ? planes[k].mNormal.y : 0.0f;
        out.mafNz[k] = real ? planes[k].mNormal.z : 0.0f;
        out.mafD[k] = real ? planes[k].mfDistance : FLT_MAX;
    }
}

// A sphere's signed distances to six planes, four at a time (lanes 6 and 7 are no planes: their distance
// is -FLT_MAX, never outside), and its radius and negated radius in every lane.
struct PlaneLanes
{
    __m128 d0, d1, r, minusR;
};
inline PlaneLanes SphereColumnDistances(const EGSphere& sphere, const PlaneColumns& p)
{
    // Read field by field: the sphere was just written so by the model, and a wider read would wait for
    // those writes to reach the cache.
    const __m128 cx = _mm_set1_ps(sphere.mCenter.x);
    const __m128 cy = _mm_set1_ps(sphere.mCenter.y);
    const __m128 cz = _mm_set1_ps(sphere.mCenter.z);
    const auto distances = [&](uint32_t g)
    {
        return _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(p.mafNx + 4 * g), cx),
                                                _mm_mul_ps(_mm_load_ps(p.mafNy + 4 * g), cy)),
                                     _mm_mul_ps(_mm_load_ps(p.mafNz + 4 * g), cz)),
                          _mm_load_ps(p.mafD + 4 * g));
    };
    return {distances(0), distances(1), _mm_set1_ps(sphere.mfRadius), _mm_set1_ps(-sphere.mfRadius)};
}

// SpherePlaneMask over six planes, four at a time: the same distances (the same operations in the same
// order, lane by lane), so the same mask. Both groups are always tested and nothing in the test branches
// on where the sphere lies: that is no pattern the processor could guess, and a wrong guess costs more
// than the second group.
inline uint32_t SphereColumnsMask(const EGSphere& sphere, const PlaneColumns& p)
{
    const PlaneLanes l = SphereColumnDistances(sphere, p);
    const uint32_t outside =
        uint32_t(_mm_movemask_ps(_mm_or_ps(_mm_cmpgt_ps(l.d0, l.r), _mm_cmpgt_ps(l.d1, l.r))));
    const uint32_t straddled = uint32_t(_mm_movemask_ps(_mm_cmpnlt_ps(l.d0, l.minusR))) |
                               uint32_t(_mm_movemask_ps(_mm_cmpnlt_ps(l.d1, l.minusR))) << 4;
    const uint32_t keep = 0u - uint32_t(outside == 0);
    return (kMaskInside | (straddled & ((1u << EGFrustum::kNbPlanes) - 1))) & keep;
}

// What the frustum test needs of SphereColumnsMask, for fewer steps: bit 0 set when the sphere is outside
// no plane, bit 1 when it straddles some plane (the same lanes and comparisons, so the same answers).
inline uint32_t SphereColumnsClass(const EGSphere& sphere, const PlaneColumns& p)
{
    const PlaneLanes l = SphereColumnDistances(sphere, p);
    // Planes 0-3 and 4-5 side by side; lanes 6 and 7 straddle nothing.
    const __m128 realLanes = _mm_castsi128_ps(_mm_set_epi32(0, 0, -1, -1));
    const uint32_t outside =
        uint32_t(_mm_movemask_ps(_mm_or_ps(_mm_cmpgt_ps(l.d0, l.r), _mm_cmpgt_ps(l.d1, l.r))));
    const uint32_t straddled = uint32_t(_mm_movemask_ps(
        _mm_or_ps(_mm_cmpnlt_ps(l.d0, l.minusR), _mm_and_ps(_mm_cmpnlt_ps(l.d1, l.minusR), realLanes))));
    return uint32_t(outside == 0) | uint32_t(straddled != 0) << 1;
}

using PlaneBroadcasts = EnabledDynamicObjectBatchBuilder::PlaneBroadcasts;

void ToBroadcasts(const EGPlane* planes, PlaneBroadcasts& out)
{
    for (uint32_t k = 0; k < EGFrustum::kNbPlanes; ++k)
    {
        const float components[4] = {planes[k].mNormal.x, planes[k].mNormal.y, planes[k].mNormal.z,
                                     planes[k].mfDistance};
        for (uint32_t c = 0; c < 4; ++c)
        {
            for (uint32_t lane = 0; lane < 4; ++lane)
            {
                out.maf[k][c][lane] = components[c];
            }
        }
    }
}

// Byte j of kLaneBytes[m] is bit j of m.
constexpr uint32_t LaneBytes(uint32_t m)
{
    return (m & 1) | (m >> 1 & 1) << 8 | (m >> 2 & 1) << 16 | (m >> 3 & 1) << 24;
}
constexpr uint32_t kLaneBytes[16] = {LaneBytes(0),  LaneBytes(1),  LaneBytes(2),  LaneBytes(3),
                                     LaneBytes(4),  LaneBytes(5),  LaneBytes(6),  LaneBytes(7),
                                     LaneBytes(8),  LaneBytes(9),  LaneBytes(10), LaneBytes(11),
                                     LaneBytes(12), LaneBytes(13), LaneBytes(14), LaneBytes(15)};

// SphereColumnsClass of spheres[0 .. 3] (16-aligned) into out[0 .. 3]: a sphere in each lane, one plane at
// a time, with the same operations in the same order as each lane of the columns, so the same answers.
inline void SpheresClass4(const EGSphere* spheres, const PlaneBroadcasts& p, uint8_t* out)
{
    __m128 x = _mm_load_ps(&spheres[0].mCenter.x);
    __m128 y = _mm_load_ps(&spheres[1].mCenter.x);
    __m128 z = _mm_load_ps(&spheres[2].mCenter.x);
    __m128 r = _mm_load_ps(&spheres[3].mCenter.x);
    _MM_TRANSPOSE4_PS(x, y, z, r);
    const __m128 minusR = _mm_xor_ps(r, _mm_set1_ps(-0.0f));
    // Outside some plane when the largest distance is beyond the radius: maxps keeps its second operand
    // when the first is no number, so a distance that is no number is passed over, as its "d > r" is false.
    __m128 farthest = _mm_set1_ps(-std::numeric_limits<float>::infinity());
    __m128 straddled = _mm_setzero_ps();
#pragma GCC unroll 6
    for (uint32_t k = 0; k < EGFrustum::kNbPlanes; ++k)
    {
        const float(*q)[4] = p.maf[k];
        const __m128 d = _mm_sub_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(q[0]), x), _mm_mul_ps(_mm_load_ps(q[1]), y)),
                       _mm_mul_ps(_mm_load_ps(q[2]), z)),
            _mm_load_ps(q[3]));
        farthest = _mm_max_ps(d, farthest);
        straddled = _mm_or_ps(straddled, _mm_cmpnlt_ps(d, minusR));
    }
    const uint32_t inside = ~uint32_t(_mm_movemask_ps(_mm_cmpgt_ps(farthest, r))) & 0xF;
    const uint32_t classes = kLaneBytes[inside] | kLaneBytes[_mm_movemask_ps(straddled)] << 1;
    std::memcpy(out, &classes, sizeof classes);
}

// The world position of a transform; a clean transform's world matrix is current (its ancestors are clean).
inline const DTVector3d& PositionOf(const DTTransfo& transfo)
{
    return (transfo.IsDirty() ? transfo.GetWMatrix() : transfo.mWorldMatrix).GetPos();
}

inline uint32_t DistanceBand(const GameObjectInstance& object, float s)
{
    const EFClippingParams& params = object.mClippingParams;
    const float h = params.mfHysteresis;
    // A stored band outside 0 to 4 (logic writes the field) is taken as band 0.
    const uint32_t stored = uint32_t(int32_t(object.miBand));  // a negative band is out of range too
    const uint32_t b = stored < kBands ? stored : 0u;
    const auto far = [&params](uint32_t k) { return params.maBands[k].mfDistance; };
    const bool aboveLower = b == 0 || s >= (far(b - 1) - h) * (far(b - 1) - h);
    const bool belowUpper = b == kBands - 1 || far(b) <= 0.0f || s <= (far(b) + h) * (far(b) + h);
    if (aboveLower && belowUpper)
    {
        return b;
    }
    for (uint32_t k = 0; k + 1 < kBands; ++k)
    {
        if (far(k) < 0.0f || far(k) * far(k) > s)
        {
            return k;
        }
    }
    return kBands - 1;
}

// GetClippingSphere with the seam already fetched.
inline void ClippingSphere(const GameObjectInstance& object, const ModelInstanceSeam* models, EGSphere& out)
{
    if (object.mpModel != nullptr && models != nullptr)
    {
        models->GetWClippingBSphere(*object.mpModel, out);
        return;
    }
    out.mCenter = object.mpTransfo != nullptr ? PositionOf(*object.mpTransfo) : kOrigin;
    out.mfRadius = 0.0f;
}

}  // namespace

uint32_t SpherePlaneMask(const EGSphere& sphere, const EGPlane* planes, uint32_t count)
{
    const float r = sphere.mfRadius;
    const DTVector3d& c = sphere.mCenter;
    uint32_t mask = kMaskInside;
    for (uint32_t k = 0; k < count; ++k)
    {
        const EGPlane& p = planes[k];
        const float d = p.mNormal.x * c.x + p.mNormal.y * c.y + p.mNormal.z * c.z - p.mfDistance;
        if (d > r)
        {
            return 0;
        }
        if (!(d < -r))
        {
            mask |= 1u << k;
        }
    }
    return mask;
}

uint32_t ClipDistanceTest(const GameObjectInstance& object, float s)
{
    return DistanceBand(object, s);
}

void GetClippingSphere(const GameObjectInstance& object, EGSphere& out)
{
    ClippingSphere(object, ModelInstanceSeam::Get(), out);
}

EnabledDynamicObjectBatchBuilder::EnabledDynamicObjectBatchBuilder(WorldManager& world,
                                                                   DynamicObjectBatch* batches,
                                                                   const CullingView* views, uint32_t count)
    : mWorld(world),
      mpBatches(batches),
      mpViews(views),
      muiCount(count),
      mpInfos(new FrustumAndDistanceInfo[count]),
      mpColumnBytes(
          new uint8_t[count * 2 * sizeof(PlaneColumns) + sizeof(PlaneBroadcasts) + alignof(PlaneColumns) - 1]),
      mpColumns(reinterpret_cast<PlaneColumns*>((reinterpret_cast<uintptr_t>(mpColumnBytes) + alignof(PlaneColumns) - 1) &
                                                ~uintptr_t(alignof(PlaneColumns) - 1))),
      mpBroadcasts(reinterpret_cast<PlaneBroadcasts*>(mpColumns + count * 2)),
      muiBadGroups(0),
      muiDropped(0)
{
    DTASSERT_MSG(mpInfos != nullptr && mpColumnBytes != nullptr, "culling: no memory for %u camera infos", count);
    for (uint32_t i = 0; i < count; ++i)
    {
        ToColumns(views[i].maFrustum, mpColumns[i * 2]);
        ToColumns(views[i].maGuardBand, mpColumns[i * 2 + 1]);
    }
    if (count != 0)
    {
        ToBroadcasts(views[0].maFrustum, *mpBroadcasts);
    }
}

EnabledDynamicObjectBatchBuilder::~EnabledDynamicObjectBatchBuilder()
{
    delete[] mpColumnBytes;
    delete[] mpInfos;
}

void EnabledDynamicObjectBatchBuilder::AddToBatch(uint32_t i, const EFGameObjRenderData* record)
{
    const uint32_t group = record->mpObject->muiRenderGroup;
    if (group >= DynamicObjectBatch::kRenderGroupCount)
    {
        ++muiBadGroups;
    }
    else if (!mpBatches[i].AddToGroup(record, group))
    {
        ++muiDropped;
    }
}

void EnabledDynamicObjectBatchBuilder::AddToRenderGroup(EFGameObjRenderData* record)
{
    GameObjectInstance& o = *record->mpObject;
    if (muiCount == 1 && (o.muiGameObjFlags & GameObjectInstance::kFlagAlwaysInView) == 0)
    {
        const uint32_t frustum = mpViews[0].mbUsable ? SphereColumnsClass(record->mSphere, mpColumns[0]) : 0;
        CullInOneView(o, o.mpModel != nullptr ? ModelInstanceSeam::Get() : nullptr, record->mSphere, frustum,
                      mpViews[0].mPosition, record);
        return;
    }
    const ModelInstanceSeam* models = o.mpModel != nullptr ? ModelInstanceSeam::Get() : nullptr;
    const EFClippingBand* bands = o.mClippingParams.maBands;
    float nearest = FLT_MAX;
    bool visible = false;
    bool added = false;

    if ((o.muiGameObjFlags & GameObjectInstance::kFlagAlwaysInView) != 0)
    {
        for (uint32_t i = 0; i < muiCount; ++i)
        {
            FrustumAndDistanceInfo& info = mpInfos[i];
            info.Reset(0.0f);
            info.muiBand = DistanceBand(o, 0.0f);
            info.muiClipFlags = bands[info.muiBand].muiClipFlagsOutOfView;
            record->mRenderData.muiFlags = kRenderFlagsAllGuardPlanes;
            record->mfDistance = 0.0f;
            // Only a model instance is drawn: an object without one counts as visible and is not batched.
            if (models != nullptr)
            {
                AddToBatch(i, record);
                added = true;
            }
        }
        visible = true;
        if (models != nullptr)
        {
            models->SetSecondFlags(*o.mpModel, ModelInstanceSeam::kAlwaysInViewBits);
        }
    }
    else
    {
        const DTVector3d position =
            o.mpTransfo != nullptr ? PositionOf(*o.mpTransfo) : DTVector3d(0.0f, 0.0f, 0.0f);
        for (uint32_t i = 0; i < muiCount; ++i)
        {
            const CullingView& view = mpViews[i];
            FrustumAndDistanceInfo& info = mpInfos[i];
            info.Reset(-1.0f);
            const float dx = position.x - view.mPosition.x;
            const float dy = position.y - view.mPosition.y;
            const float dz = position.z - view.mPosition.z;
            info.mfDistance = dx * dx + dy * dy + dz * dz;
            if (info.mfDistance < nearest)
            {
                nearest = info.mfDistance;
            }
            bool seen = false;
            if (view.mbUsable)
            {
                info.muiFrustumMask = SphereColumnsMask(record->mSphere, mpColumns[i * 2]);
                if (info.muiFrustumMask != 0)
                {
                    if ((info.muiFrustumMask & 0xFF) == 0)
                    {
                        seen = true;
                    }
                    else
                    {
                        info.muiGuardMask = SphereColumnsMask(record->mSphere, mpColumns[i * 2 + 1]);
                        seen = info.muiGuardMask != 0;
                        if (!seen)
                        {
                            info.muiFrustumMask = 0;
                        }
                    }
                }
            }
            info.mbVisible = seen ? 1 : 0;
            info.muiBand = DistanceBand(o, info.mfDistance);
            info.muiClipFlags =
                seen ? bands[info.muiBand].muiClipFlagsInView : bands[info.muiBand].muiClipFlagsOutOfView;
            if (seen)
            {
                visible = true;
                if ((info.muiClipFlags & kClipNotDrawnMask) == 0 && models != nullptr)
                {
                    record->mfDistance = info.mfDistance;
                    record->mRenderData.muiFlags =
                        (info.muiGuardMask & 0xFF) != 0
                            ? static_cast<uint16_t>(((info.muiGuardMask << 8) | kRenderFlagGuardClip) &
                                                    0xFFFF)
                            : 0;
                    AddToBatch(i, record);
                    added = true;
                }
            }
        }
    }

    uint32_t clip = kClipFlagsCutScene;
    if (!o.IsInCutScene())
    {
        // Every bit survives only when every camera has it; the notification bit when any camera has it.
        // Without a camera logic still runs.
        clip = muiCount != 0 ? kClipFlagsFoldStart : kClipFlagsFoldStart & ~kClipLogic;
        for (uint32_t i = 0; i < muiCount; ++i)
        {
            const uint32_t c = mpInfos[i].muiClipFlags;
            clip = (clip & (c | kClipNotifyVisibility)) | (c & kClipNotifyVisibility);
        }
    }
    const bool storesBand = (o.muiClippingEnableFlags & kClipEnableDistance) != 0 && !o.IsInCutScene();
    const uint32_t band = storesBand ? DistanceBand(o, nearest) : 0;
    Conclude(o, models, clip, band, storesBand, visible, added);
}

CULLING_INLINE bool EnabledDynamicObjectBatchBuilder::CullInOneView(GameObjectInstance& o,
                                                                    const ModelInstanceSeam* models,
                                                                    const EGSphere& sphere, uint32_t frustum,
                                                                    const DTVector3d& eye,
                                                                    EFGameObjRenderData* record)
{
    const DTVector3d& position = o.mpTransfo != nullptr ? PositionOf(*o.mpTransfo) : kOrigin;
    const float dx = position.x - eye.x;
    const float dy = position.y - eye.y;
    const float dz = position.z - eye.z;
    const float distance = dx * dx + dy * dy + dz * dz;
    // The guard band is tested only for a sphere that straddles the frustum; a sphere wholly inside
    // needs no clipping.
    bool visible = (frustum & 1) != 0;
    uint32_t guard = 0;
    if (frustum == 3)
    {
        guard = SphereColumnsMask(sphere, mpColumns[1]);
        visible = guard != 0;
    }
    const uint32_t band = DistanceBand(o, distance);
    const EFClippingBand& b = o.mClippingParams.maBands[band];
    // Chosen without a branch: whether a sphere is in view is no pattern to guess.
    const uint32_t outOfView = b.muiClipFlagsOutOfView;
    const uint32_t inView = b.muiClipFlagsInView;
    const uint32_t flags = visible ? inView : outOfView;
    // What follows is read before the entry is written.
    const bool inCutScene = o.IsInCutScene();
    const bool storesBand = (o.muiClippingEnableFlags & kClipEnableDistance) != 0 && !inCutScene;
    const uint32_t clip = inCutScene ? kClipFlagsCutScene
                                     : (kClipFlagsFoldStart & (flags | kClipNotifyVisibility)) |
                                           (flags & kClipNotifyVisibility);
    // The nearest distance is this camera's, whose band is known (a distance that is no number or
    // infinite leaves the nearest at the largest float, as a fold over the cameras does).
    const uint32_t distanceBand = !storesBand ? 0 : distance < FLT_MAX ? band : DistanceBand(o, FLT_MAX);
    bool added = false;
    if (visible && (flags & kClipNotDrawnMask) == 0 && models != nullptr)
    {
        const uint16_t renderFlags =
            (guard & 0xFF) != 0 ? static_cast<uint16_t>(((guard << 8) | kRenderFlagGuardClip) & 0xFFFF) : 0;
        if (record != nullptr)
        {
            record->mfDistance = distance;
            record->mRenderData.muiFlags = renderFlags;
            AddToBatch(0, record);
        }
        else
        {
            // The entry is written where it lies: what AddObject's record would have held.
            const uint32_t group = o.muiRenderGroup;
            EFGameObjRenderData* entry =
                group < DynamicObjectBatch::kRenderGroupCount ? mpBatches[0].NewEntry(group) : nullptr;
            if (entry != nullptr)
            {
                entry->mpObject = &o;
                entry->mfDistance = distance;
                entry->mSphere = sphere;
                entry->mfViewDepth = 0.0f;
                entry->mRenderData = sHGRenderData{};
                entry->mRenderData.muiFlags = renderFlags;
            }
            else if (group >= DynamicObjectBatch::kRenderGroupCount)
            {
                ++muiBadGroups;
            }
            else
            {
                ++muiDropped;
            }
        }
        added = true;
    }
    return Conclude(o, models, clip, distanceBand, storesBand, visible, added);
}

CULLING_INLINE bool EnabledDynamicObjectBatchBuilder::Conclude(GameObjectInstance& o,
                                                               const ModelInstanceSeam* models, uint32_t clip,
                                                               uint32_t band, bool storesBand, bool visible,
                                                               bool added)
{
    if (storesBand && o.miBand != static_cast<int16_t>(band))
    {
        o.miBand = static_cast<int16_t>(band);
    }
    // Setting the flags the object has changes nothing, unless its animation manager is handed them.
    // Taken in words, with one branch: the logic flag that mirrors the logic clip bit differs, the clip
    // flags differ, or there is an animation manager.
    static_assert(database::GameLogicInstance::kLogicClippedOut == kClipLogic >> 8, "the logic bit, shifted");
    const uint32_t mirror = (o.GetLogicFlags() ^ (clip >> 8)) & database::GameLogicInstance::kLogicClippedOut;
    if (((clip ^ o.GetCurrentClipping()) | mirror | reinterpret_cast<uintptr_t>(o.mpAnimationMgr)) != 0)
    {
        o.SetCurrentClipping(clip, false);
    }
    uint32_t pipelines = 0;
    if (o.mpAnimationMgr != nullptr)
    {
        const AnimationSeam* animation = AnimationSeam::Get();
        if (animation != nullptr &&
            (animation->GetStatus(*o.mpAnimationMgr) & AnimationSeam::kStatusNeedsUpdate) != 0)
        {
            pipelines |= 1u << PIPELINE_ANIMATION;
        }
    }
    if ((clip & kClipLogic) == 0)
    {
        pipelines |= 1u << PIPELINE_IN_VIEW;
    }
    if (o.mpPhysic != nullptr)
    {
        // Declipping and clipping the physics object have no effect in this system.
        if ((clip & kClipPhysics) == 0 && (o.mpPhysic->GetFlags() & kPhysicClipped) == 0)
        {
            pipelines |= 1u << PIPELINE_PHYSICS;
        }
    }
    if (pipelines != 0)
    {
        mWorld.JoinPipelines(&o, pipelines);
    }
    const uint16_t inView = visible ? 1 : 0;
    bool notified = false;
    if ((clip & kClipNotifyVisibility) != 0 &&
        ((o.muiClippingEnableFlags & kClipEnableNotifyEveryPass) != 0 || inView != o.muiInView))
    {
        EFVisibilityNotifyData data = {band, inView, clip};
        o.Notify(EF_NOTIFY_VISIBILITY, &data);
        notified = true;
    }
    if (added && models != nullptr)
    {
        models->ComputeVertexEffectTransformMatrix(*o.mpModel);
    }
    // The band was stored above (a cut-scene object keeps its own); the in-view word is the last pass's
    // visibility whatever the distance clipping (IsInFrustum reads it). A word left as it is keeps its line
    // clean.
    if (o.muiInView != inView)
    {
        o.muiInView = inView;
    }
    return notified;
}

// Kept out of the one-camera loop, which takes few objects this way.
__attribute__((noinline)) void EnabledDynamicObjectBatchBuilder::AddObject(GameObjectInstance* object)
{
    EFGameObjRenderData record = {};
    record.mpObject = object;
    ClippingSphere(*object, ModelInstanceSeam::Get(), record.mSphere);
    AddToRenderGroup(&record);
}

void EnabledDynamicObjectBatchBuilder::AddObjects(GameObjectInstance* const* objects, size_t count)
{
    if (muiCount == 1)
    {
        AddObjectsInOneView(objects, count);
        return;
    }
    for (size_t k = 0; k < count; ++k)
    {
        AddObject(objects[k]);
    }
}

void EnabledDynamicObjectBatchBuilder::AddObjectsInOneView(GameObjectInstance* const* objects, size_t count)
{
    // Objects culled by their model's sphere are taken in runs: one call of the seam for the run's spheres,
    // the frustum tested four spheres at a time, then each object in turn. A visibility notification runs
    // logic, which may move the objects still to come: the run ends there and their spheres are asked for
    // again.
    constexpr uint32_t kRun = 64;
    const ModelInstanceSeam* const seam = ModelInstanceSeam::Get();
    const bool usable = mpViews[0].mbUsable;
    const DTVector3d eye = mpViews[0].mPosition;  // a copy no write can reach
    const EF3dObj* models[kRun];
    alignas(16) EGSphere spheres[kRun];
    alignas(4) uint8_t classes[kRun];
    size_t k = 0;
    while (k < count)
    {
        uint32_t n = 0;
        if (seam != nullptr)
        {
            const uint32_t most = count - k < kRun ? uint32_t(count - k) : kRun;
            for (; n < most; ++n)
            {
                const GameObjectInstance& o = *objects[k + n];
                if ((o.muiGameObjFlags & GameObjectInstance::kFlagAlwaysInView) != 0 || o.mpModel == nullptr)
                {
                    break;
                }
                models[n] = o.mpModel;
            }
        }
        if (n == 0)
        {
            // Always in view, or no model instance (never batched): as a record of its own.
            AddObject(objects[k++]);
            continue;
        }
        seam->GetWClippingBSpheres(models, n, spheres);
        // The lanes past the run meet the planes too, as zero spheres.
        for (uint32_t j = n; j % 4 != 0; ++j)
        {
            spheres[j] = EGSphere{{0.0f, 0.0f, 0.0f}, 0.0f};
        }
        for (uint32_t j = 0; j < n; j += 4)
        {
            SpheresClass4(spheres + j, *mpBroadcasts, classes + j);
        }
        if (!usable)
        {
            std::memset(classes, 0, sizeof classes);
        }
        uint32_t j = 0;
        while (j < n)
        {
            GameObjectInstance& o = *objects[k + j];
            const bool notified = CullInOneView(o, seam, spheres[j], classes[j], eye, nullptr);
            ++j;
            if (notified)
            {
                break;
            }
        }
        k += j;
    }
}
}  // namespace world
