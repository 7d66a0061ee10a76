// Dynamic geometry model (load-unit items of UIDTYPE_DYNAMIC_GEOMETRY_MODEL): a shared piece of geometry
// with levels of detail that many dynamic geometries draw at their own places. Each frame the dynamic-
// geometry manager files every geometry in view on one level of its model (a render list, or a
// cull-and-render list for geometries that cross the frustum), then the model draws and empties its lists.
//
// A record is checked before it is built: its threshold and level tables and every level's surface record
// inside the image, at least one level.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/framework/Database/LoadInPlaceBase.h"
#include "Libraries/Base/Collections/DTIntrusiveLink.h"
#include "Libraries/Base/Math/EGSphere.h"

class EFDynamicGeometry;
class HGDynamicSurface;
struct sHGRenderData;

namespace database
{
class DynamicGeometryModel : public LoadInPlaceBase
{
public:
    typedef DTIntrusiveLink<DynamicGeometryModel> Link;
    static constexpr uint32_t kFlagTransparent = 0x1;
    static constexpr uint32_t kFlagEffects = 0x2;
    static constexpr uint32_t kFlagAlwaysTransparent = 0x8;

    struct Level
    {
        HGDynamicSurface* mpSurface;
        EFDynamicGeometry* mpRenderList;      // run time: drawn as they are
        EFDynamicGeometry* mpCullRenderList;  // run time: drawn with each primitive culled
    };

    // In place: tables relocated, every level's surface built, the model filed with the manager.
    explicit DynamicGeometryModel(const lip::RelocationContext& ctx);
    // Leaves the manager, destroys the levels' surfaces.
    ~DynamicGeometryModel() override;

    static const char* CheckLipItem(const uint8_t* item, unsigned long available);
    static uint32_t LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                       uint32_t room);

    // 1 on the call that makes the class-wide count equal the level count (the count then restarts), else
    // 0: a model takes level-count calls.
    int ContinueCreation(const lip::RelocationContext& ctx);

    // Bits 1 and 2 of f set or cleared; a change of bit 1 (when f lacks 8) files the model again.
    void SetFlags(uint32_t f);
    void ResetFlags(uint32_t f);
    uint32_t GetFlags() const { return muiFlags; }

    // The level for a squared distance: the first whose threshold is above it, else the last.
    uint32_t LevelFor(float distanceSquared) const;
    // The geometry pushed at the front of that level's list; returns the level.
    Level* AddDynGeomToRenderList(EFDynamicGeometry* geometry, float distanceSquared);
    Level* AddDynGeomToCullAndRenderList(EFDynamicGeometry* geometry, float distanceSquared);
    void ResetRenderLists();
    // Draws (and empties) both lists of every level: only geometries whose render groups meet the mask.
    void Render(unsigned long long mask);
    void RenderDynamicSurface(HGDynamicSurface* surface, const EFDynamicGeometry* geometry, sHGRenderData& rd) const;

    uint32_t GetLevelCount() const { return muiLevelCount; }
    Level* GetLevel(uint32_t i) const { return i < muiLevelCount ? mppLevels[i] : nullptr; }
    const EGSphere& GetBoundingSphere() const { return mSphere; }

    // The record as stored.
    Link mLink;                // 48: the manager's list
    uint32_t muiFlags;         // 60
    uint16_t muiLevelCount;    // 64
    uint16_t muiUnread66;
    EGSphere mSphere;          // 68: model space
    float* mpThresholds;       // 84: level count - 1 squared distances
    Level** mppLevels;         // 88

private:
    Level* Push(EFDynamicGeometry* geometry, float distanceSquared, bool cull);
    static uint32_t suiCreationCalls;
};
static_assert(sizeof(DynamicGeometryModel::Level) == 12, "a level record is 12 bytes");
LIP_STATIC_ASSERT_OFFSET(DynamicGeometryModel, mLink, 48)
LIP_STATIC_ASSERT_OFFSET(DynamicGeometryModel, muiFlags, 60)
LIP_STATIC_ASSERT_OFFSET(DynamicGeometryModel, muiLevelCount, 64)
LIP_STATIC_ASSERT_OFFSET(DynamicGeometryModel, mSphere, 68)
LIP_STATIC_ASSERT_OFFSET(DynamicGeometryModel, mpThresholds, 84)
LIP_STATIC_ASSERT_OFFSET(DynamicGeometryModel, mppLevels, 88)
static_assert(sizeof(DynamicGeometryModel) == 92, "a dynamic geometry model record is 92 bytes");

void RegisterDynamicGeometryTypes();
}  // namespace database
