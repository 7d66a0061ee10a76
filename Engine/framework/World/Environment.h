// The static scenery of a level (load-unit items of UIDTYPE_ENVIRONMENT): an octree of bounding spheres
// whose leaves are regions, each with an opaque and a transparent static surface drawn through the
// environment's static surface container and the groups of clones that stand in it. Every frame the octree
// is walked per camera to list the regions in view; the planes a region straddles go into its render data,
// so that only what must be clipped is clipped. Main thread only.
//
// A record is checked before it is built (CheckLipItem): tables inside the image, every inner node's
// eight children further down the node array and parented once (so the walk ends and lists each region
// at most once), every leaf's region one of the region array, every region surface one of the container's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/framework/Database/InstanceBase.h"
#include "Libraries/Base/Math/EGAABox.h"
#include "Libraries/Base/Math/EGFrustum.h"
#include "Libraries/Base/Math/EGSphere.h"

class HGStaticSurface;
class HGStaticSurfaceContainer;

namespace world
{
class CullingCamera;
class LightManager;
}  // namespace world

namespace database
{
class EnvCloneContainer;
struct EnvCloneGroup;
struct EnvRegion;

struct EnvOctreeNode
{
    static constexpr uint16_t kLeaf = 0x1;
    static constexpr uint16_t kEmptyLeaf = 0x2;
    static constexpr uint16_t kSkipEnvironment = 0x8000;  // on the root only

    EGSphere mSphere;
    uint8_t maUnread[24];
    uint16_t muiFlags;
    uint16_t muiUnread;
    void* mpLink;  // inner node: its first child (eight consecutive nodes); leaf: its region

    bool IsLeaf() const { return (muiFlags & kLeaf) != 0; }
    bool IsEmptyLeaf() const { return (muiFlags & kEmptyLeaf) != 0; }
    const EnvOctreeNode* GetChildren() const { return static_cast<const EnvOctreeNode*>(mpLink); }
    EnvRegion* GetRegion() const { return static_cast<EnvRegion*>(mpLink); }
};
static_assert(sizeof(EnvOctreeNode) == 48, "an octree node is 48 bytes");
static_assert(offsetof(EnvOctreeNode, muiFlags) == 0x28, "node flags");
static_assert(offsetof(EnvOctreeNode, mpLink) == 0x2C, "node link");

struct EnvRegion
{
    EGSphere mSphere;
    EGAABox mBox;
    uint32_t muiCloneGroupCount;
    EnvCloneGroup* mpCloneGroups;
    HGStaticSurface* mpOpaque;       // null: none
    HGStaticSurface* mpTransparent;  // null: none
    sHGRenderData mRenderData;       // rewritten every pass
    int32_t miLightTimestamp;        // the environment-light change its light mask follows
    uint8_t maUnread[12];
};
static_assert(sizeof(EnvRegion) == 80, "a region is 80 bytes");
static_assert(offsetof(EnvRegion, mBox) == 0x10, "region box");
static_assert(offsetof(EnvRegion, muiCloneGroupCount) == 0x28, "region clone groups");
static_assert(offsetof(EnvRegion, mpOpaque) == 0x30, "region opaque surface");
static_assert(offsetof(EnvRegion, mRenderData) == 0x38, "region render data");
static_assert(offsetof(EnvRegion, miLightTimestamp) == 0x40, "region light timestamp");

// One listed region; an array of them ends with {null, null}.
struct EnvRegionInFrustum
{
    const EnvOctreeNode* mpNode;
    EnvRegion* mpRegion;
};
static_assert(sizeof(EnvRegionInFrustum) == 8, "a listed region is 8 bytes");

class Environment : public InstanceBase
{
public:
    explicit Environment(const lip::RelocationContext& ctx);
    // The static surface container and the clone container, then the instance base.
    ~Environment() override;

    static const char* CheckLipItem(const uint8_t* item, unsigned long available);
    static uint32_t LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                       uint32_t room);

    // Called until it returns true: the static surfaces, then the clone models' surfaces. One phase for
    // every environment: they are created one after the other.
    bool ContinueCreation(const lip::RelocationContext& ctx);

    // The regions in the camera's frustum (out must hold GetNodeCount() entries); each listed region has
    // its light mask refreshed (lights may be null: none) and its clipping flags set. Returns the position
    // after the end entry.
    EnvRegionInFrustum* FindAllRegionsInFrustum(const world::CullingCamera& camera, const world::LightManager* lights,
                                                EnvRegionInFrustum* out) const;
    // Every non-empty region, without tests.
    EnvRegionInFrustum* FindAllRegions(const world::LightManager* lights, EnvRegionInFrustum* out) const;

    void RenderOpaque(const EnvRegionInFrustum* list) const;
    void RenderTransparent(const EnvRegionInFrustum* list) const;

    bool IsSkipped() const { return (mpNodes[0].muiFlags & EnvOctreeNode::kSkipEnvironment) != 0; }
    // Logic's drawing switch: the root's skip flag.
    void SetSkipped(bool skip)
    {
        mpNodes[0].muiFlags = static_cast<uint16_t>(skip ? (mpNodes[0].muiFlags | EnvOctreeNode::kSkipEnvironment)
                                                         : (mpNodes[0].muiFlags & ~EnvOctreeNode::kSkipEnvironment));
    }
    uint32_t GetNodeCount() const { return muiNodeCount; }
    uint32_t GetRegionCount() const { return muiRegionCount; }
    const EnvOctreeNode* GetNode(uint32_t i) const { return i < muiNodeCount ? &mpNodes[i] : nullptr; }
    EnvRegion* GetRegion(uint32_t i) const { return i < muiRegionCount ? &mpRegions[i] : nullptr; }
    HGStaticSurfaceContainer* GetStaticSurfaces() const { return mpStaticSurfaces; }
    EnvCloneContainer* GetClones() const { return mpClones; }

    // The record as stored (public so its layout can be pinned below).
    uint8_t maInstancePad[8];
    uint32_t muiNodeCount;          // 0x40
    uint32_t maUnusedCounts[2];     // 0x44
    EnvOctreeNode* mpNodes;         // 0x4C
    uint8_t maUnread50[0x38];       // 0x50
    void* mpUnread88;               // 0x88
    uint32_t muiRegionCount;        // 0x8C
    EnvRegion* mpRegions;           // 0x90
    HGStaticSurfaceContainer* mpStaticSurfaces;  // 0x94
    EnvCloneContainer* mpClones;    // 0x98

private:
    void Render(const EnvRegionInFrustum* list, bool transparent) const;
    static int siCreationPhase;
};
LIP_STATIC_ASSERT_OFFSET(Environment, muiNodeCount, 0x40)
LIP_STATIC_ASSERT_OFFSET(Environment, mpNodes, 0x4C)
LIP_STATIC_ASSERT_OFFSET(Environment, mpUnread88, 0x88)
LIP_STATIC_ASSERT_OFFSET(Environment, muiRegionCount, 0x8C)
LIP_STATIC_ASSERT_OFFSET(Environment, mpRegions, 0x90)
LIP_STATIC_ASSERT_OFFSET(Environment, mpStaticSurfaces, 0x94)
LIP_STATIC_ASSERT_OFFSET(Environment, mpClones, 0x98)
static_assert(sizeof(Environment) == 0x9C, "an environment record is 156 bytes");

// Box against one outward plane (n.p - d > 0 outside): 0 outside, 1 straddling, 2 inside.
uint32_t BoxPlaneSide(const EGAABox& box, const EGPlane& plane);

// Registers the environment's item type and its creation step with the database.
void RegisterEnvironmentTypes();
}  // namespace database
