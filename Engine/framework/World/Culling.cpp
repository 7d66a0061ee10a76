#include "Engine/framework/World/Culling.h"

#include <emmintrin.h>

#include <cfloat>

#include "Engine/framework/Collision/Physic/EFPhysic.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/World/AnimationSeam.h"
#include "Engine/framework/World/DynamicObjectBatch.h"
#include "Engine/framework/World/ModelInstanceSeam.h"
#include "Engine/framework/World/WorldManager.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTAssert.h"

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

// SpherePlaneMask over six planes, four at a time: the same distances (the same operations in the same
// order, lane by lane), so the same mask. A sphere outside one of the first four planes is done there.
inline uint32_t SphereColumnsMask(const EGSphere& sphere, const PlaneColumns& p)
{
    const __m128 cx = _mm_set1_ps(sphere.mCenter.x);
    const __m128 cy = _mm_set1_ps(sphere.mCenter.y);
    const __m128 cz = _mm_set1_ps(sphere.mCenter.z);
    const __m128 r = _mm_set1_ps(sphere.mfRadius);
    const __m128 minusR = _mm_set1_ps(-sphere.mfRadius);
    const auto distances = [&](uint32_t g)
    {
        return _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(p.mafNx + 4 * g), cx),
                                                _mm_mul_ps(_mm_loadu_ps(p.mafNy + 4 * g), cy)),
                                     _mm_mul_ps(_mm_loadu_ps(p.mafNz + 4 * g), cz)),
                          _mm_loadu_ps(p.mafD + 4 * g));
    };
    const __m128 d0 = distances(0);
    if (_mm_movemask_ps(_mm_cmpgt_ps(d0, r)) != 0)
    {
        return 0;
    }
    const __m128 d1 = distances(1);
    // Lanes 6 and 7 of the second group are never outside (their distance is -FLT_MAX).
    if (_mm_movemask_ps(_mm_cmpgt_ps(d1, r)) != 0)
    {
        return 0;
    }
    const uint32_t straddled = uint32_t(_mm_movemask_ps(_mm_cmpnlt_ps(d0, minusR))) |
                               uint32_t(_mm_movemask_ps(_mm_cmpnlt_ps(d1, minusR))) << 4;
    return kMaskInside | (straddled & ((1u << EGFrustum::kNbPlanes) - 1));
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
    const uint32_t b = object.miBand >= 0 && uint32_t(object.miBand) < kBands ? uint32_t(object.miBand) : 0u;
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
      mpColumns(new PlaneColumns[count * 2]),
      muiBadGroups(0),
      muiDropped(0)
{
    DTASSERT_MSG(mpInfos != nullptr && mpColumns != nullptr, "culling: no memory for %u camera infos", count);
    for (uint32_t i = 0; i < count; ++i)
    {
        ToColumns(views[i].maFrustum, mpColumns[i * 2]);
        ToColumns(views[i].maGuardBand, mpColumns[i * 2 + 1]);
    }
}

EnabledDynamicObjectBatchBuilder::~EnabledDynamicObjectBatchBuilder()
{
    delete[] mpColumns;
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
    else if (muiCount == 1)
    {
        // One camera (the usual case): the loop below for i = 0, with the masks and flags in registers.
        const DTVector3d& position =
            o.mpTransfo != nullptr ? PositionOf(*o.mpTransfo) : kOrigin;
        const CullingView& view = mpViews[0];
        const float dx = position.x - view.mPosition.x;
        const float dy = position.y - view.mPosition.y;
        const float dz = position.z - view.mPosition.z;
        const float distance = dx * dx + dy * dy + dz * dz;
        if (distance < nearest)
        {
            nearest = distance;
        }
        uint32_t guard = 0;
        if (view.mbUsable)
        {
            const uint32_t frustum = SphereColumnsMask(record->mSphere, mpColumns[0]);
            if (frustum != 0)
            {
                if ((frustum & 0xFF) == 0)
                {
                    visible = true;
                }
                else
                {
                    guard = SphereColumnsMask(record->mSphere, mpColumns[1]);
                    visible = guard != 0;
                }
            }
        }
        const uint32_t band = DistanceBand(o, distance);
        const uint32_t flags = visible ? bands[band].muiClipFlagsInView : bands[band].muiClipFlagsOutOfView;
        FrustumAndDistanceInfo& info = mpInfos[0];
        info.mfDistance = distance;
        info.muiBand = band;
        info.muiClipFlags = flags;
        if (visible && (flags & kClipNotDrawnMask) == 0 && models != nullptr)
        {
            record->mfDistance = distance;
            record->mRenderData.muiFlags =
                (guard & 0xFF) != 0 ? static_cast<uint16_t>(((guard << 8) | kRenderFlagGuardClip) & 0xFFFF) : 0;
            AddToBatch(0, record);
            added = true;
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

    const bool distanceClipping = (o.muiClippingEnableFlags & kClipEnableDistance) != 0;
    uint32_t band = 0;
    if (distanceClipping && !o.IsInCutScene())
    {
        // With one camera the nearest distance is that camera's, whose band is known.
        band = muiCount == 1 && (o.muiGameObjFlags & GameObjectInstance::kFlagAlwaysInView) == 0 &&
                       mpInfos[0].mfDistance == nearest
                   ? mpInfos[0].muiBand
                   : DistanceBand(o, nearest);
        o.miBand = static_cast<int16_t>(band);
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
    // Setting the flags the object has changes nothing, unless its animation manager is handed them.
    const bool clippedOut = (o.GetLogicFlags() & database::GameLogicInstance::kLogicClippedOut) != 0;
    if (clip != o.GetCurrentClipping() || clippedOut != ((clip & kClipLogic) != 0) || o.mpAnimationMgr != nullptr)
    {
        o.SetCurrentClipping(clip, false);
    }
    if (o.mpAnimationMgr != nullptr)
    {
        const AnimationSeam* animation = AnimationSeam::Get();
        if (animation != nullptr &&
            (animation->GetStatus(*o.mpAnimationMgr) & AnimationSeam::kStatusNeedsUpdate) != 0)
        {
            mWorld.AddToPipeline(PIPELINE_ANIMATION, &o);
        }
    }
    if ((clip & kClipLogic) == 0)
    {
        mWorld.AddToPipeline(PIPELINE_IN_VIEW, &o);
    }
    if (o.mpPhysic != nullptr)
    {
        // Declipping and clipping the physics object have no effect in this system.
        if ((clip & kClipPhysics) == 0 && (o.mpPhysic->GetFlags() & kPhysicClipped) == 0)
        {
            mWorld.AddToPipeline(PIPELINE_PHYSICS, &o);
        }
    }
    const uint16_t inView = visible ? 1 : 0;
    if ((clip & kClipNotifyVisibility) != 0 &&
        ((o.muiClippingEnableFlags & kClipEnableNotifyEveryPass) != 0 || inView != o.muiInView))
    {
        EFVisibilityNotifyData data = {band, inView, clip};
        o.Notify(EF_NOTIFY_VISIBILITY, &data);
    }
    if (added && models != nullptr)
    {
        models->ComputeVertexEffectTransformMatrix(*o.mpModel);
    }
    // The band was stored above (a cut-scene object keeps its own); the in-view word is the last pass's
    // visibility whatever the distance clipping (IsInFrustum reads it).
    o.muiInView = inView;
}

void EnabledDynamicObjectBatchBuilder::AddObject(GameObjectInstance* object)
{
    EFGameObjRenderData record = {};
    record.mpObject = object;
    ClippingSphere(*object, ModelInstanceSeam::Get(), record.mSphere);
    AddToRenderGroup(&record);
}
}  // namespace world
