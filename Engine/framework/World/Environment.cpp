/*
 * Checks, builds and draws level scenery that is loaded as one block of memory and used in place.
 * CheckLipItem works on the stored offsets; construction then turns them into pointers and builds
 * the two containers where they lie, and ContinueCreation finishes them over several calls. At run
 * time a breadth-first walk of the octree fills a caller's array with regions, and Render goes
 * through that array up to its null entry. Light masks and clipping flags are kept in the regions
 * themselves, not in the array, so a second walk before drawing replaces the flags of the first.
 */
#include "Engine/framework/World/Environment.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/HGStaticSurfaceContainer.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Engine/framework/World/Culling.h"
#include "Engine/framework/World/EnvCloneContainer.h"
#include "Engine/framework/World/LightManager.h"
#include "Engine/framework/World/WorldCamera.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Memory/WorkMemory.h"

namespace database
{
// Shared by all environments: 0 while static surfaces are being created, 1 while clones are. It
// must be back at 0 before the next environment starts.
int Environment::siCreationPhase = 0;

namespace
{
// Byte offsets in the stored record, for code that reads it before any pointer is relocated. They
// must match the offsets asserted for Environment in the header.
constexpr uint32_t kNodeCountAt = 0x40;
constexpr uint32_t kNodesAt = 0x4C;
constexpr uint32_t kRegionCountAt = 0x8C;
constexpr uint32_t kRegionsAt = 0x90;
constexpr uint32_t kStaticAt = 0x94;
constexpr uint32_t kClonesAt = 0x98;
// Both sizes cover the last word read from each record: the static container's at 28 ends at byte
// 32, the clone container's at 0x18 ends at byte 28.
constexpr uint32_t kStaticRecordSize = 32;
constexpr uint32_t kCloneRecordSize = 28;
// Lies in the low byte of the region flags; ListStraddling puts its guard plane bits from bit 8
// up, so the two do not meet.
constexpr uint16_t kRegionLit = 0x4;
}  // namespace

// The record's own fields have no initializers because their values are already in the image. Each
// table pointer is relocated before the loop that reads through it; in the other order the loop
// would follow a stored offset as if it were an address.
Environment::Environment(const lip::RelocationContext& ctx) : InstanceBase(ctx)
{
    ctx.RelocateField(mpNodes);
    for (uint32_t i = 0; i < muiNodeCount; ++i)
    {
        // Done for inner nodes and leaves alike, since mpLink holds the child or the region
        // pointer in the same place.
        ctx.RelocateField(mpNodes[i].mpLink);
    }
    ctx.RelocateField(mpUnread88);
    ctx.RelocateField(mpRegions);
    for (uint32_t i = 0; i < muiRegionCount; ++i)
    {
        EnvRegion& r = mpRegions[i];
        ctx.RelocateField(r.mpCloneGroups);
        ctx.RelocateField(r.mpOpaque);
        ctx.RelocateField(r.mpTransparent);
        // The stored render data is dropped. A timestamp of -1 is older than any light change
        // stamped 0 or later, so the first listing with a light manager computes the mask.
        r.mRenderData = sHGRenderData{0, 0, 0, 0};
        r.miLightTimestamp = -1;
    }
    ctx.RelocateField(mpStaticSurfaces);
    if (mpStaticSurfaces != nullptr)
    {
        // Built over its own stored bytes, so the pointer must be relocated first and no memory is
        // allocated for the container object.
        new (mpStaticSurfaces) HGStaticSurfaceContainer(ctx);
    }
    ctx.RelocateField(mpClones);
    if (mpClones != nullptr)
    {
        new (mpClones) EnvCloneContainer(ctx);
    }
}

Environment::~Environment()
{
    // The containers were built with placement new inside the item, so their destructors are
    // called by hand and their memory is not freed here.
    if (mpStaticSurfaces != nullptr)
    {
        mpStaticSurfaces->~HGStaticSurfaceContainer();
    }
    if (mpClones != nullptr)
    {
        mpClones->~EnvCloneContainer();
    }
}

// Returns null when the record may be built, else a message naming the first rule broken. Links
// are still offsets from the item's start here, so they are compared as numbers. Each table is
// proven to lie inside before its entries are read, which is why the order of the tests matters.
const char* Environment::CheckLipItem(const uint8_t* item, unsigned long available)
{
    if (available < sizeof(Environment))
    {
        return "an environment's record lies outside its image";
    }
    const uint32_t nodeCount = lip::StoredWordAt(item, kNodeCountAt);
    const uint32_t nodes = lip::StoredWordAt(item, kNodesAt);
    const uint32_t regionCount = lip::StoredWordAt(item, kRegionCountAt);
    const uint32_t regions = lip::StoredWordAt(item, kRegionsAt);
    // Nine nodes are the least: a root and its eight children. The product is taken in 64 bits
    // because 0x10000000 nodes of 48 bytes give 0x300000000, whose low 32 bits are 0 and would
    // pass as an empty span.
    if (nodeCount < 9 || !lip::IsStoredSpanInside(nodes, uint64_t(nodeCount) * sizeof(EnvOctreeNode), available, 4))
    {
        return "an environment's octree lies outside its image (or has no root and children)";
    }
    // With no regions the offset is not looked at; any non-empty leaf is then refused further
    // down, as its index cannot be below a count of 0.
    if (regionCount != 0 &&
        !lip::IsStoredSpanInside(regions, uint64_t(regionCount) * sizeof(EnvRegion), available, 4))
    {
        return "an environment's regions lie outside its image";
    }
    const uint32_t statics = lip::StoredWordAt(item, kStaticAt);
    std::vector<uint32_t> surfaces;
    if (!lip::IsNullOffset(statics))
    {
        if (!lip::IsStoredSpanInside(statics, kStaticRecordSize, available, 4))
        {
            return "an environment's static surface container lies outside its image";
        }
        const uint32_t count = lip::StoredWordAt(item, statics + 16);
        const uint32_t table = lip::StoredWordAt(item, statics + 20);
        if (count != 0 && !lip::IsStoredSpanInside(table, uint64_t(count) * 4, available, 4))
        {
            return "an environment's static surface table lies outside its image";
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            surfaces.push_back(lip::StoredWordAt(item, table + uint64_t(i) * 4));
        }
        // Sorted for the binary search that looks up each region's surfaces below.
        std::sort(surfaces.begin(), surfaces.end());
    }
    const uint32_t clones = lip::StoredWordAt(item, kClonesAt);
    if (!lip::IsNullOffset(clones))
    {
        if (!lip::IsStoredSpanInside(clones, kCloneRecordSize, available, 4))
        {
            return "an environment's clone container lies outside its image";
        }
        if (const char* why = EnvCloneContainer::Check(item, available, clones))
        {
            return why;
        }
    }
    // Links: an inner node's children lie after it and no node is the child of two; a leaf names a region.
    std::vector<uint8_t> parented(nodeCount, 0);
    // The flags are 16 bits wide, so the mask removes the neighbouring muiUnread. The root must be
    // an inner node because both walks take its children without testing it.
    const uint32_t rootFlags = lip::StoredWordAt(item, nodes + 0x28) & 0xFFFFu;
    if ((rootFlags & EnvOctreeNode::kLeaf) != 0)
    {
        return "an environment's octree root is a leaf";
    }
    // One forward pass is enough: children must lie after their parent, so by the time node i
    // comes up its parent has already marked it.
    for (uint32_t i = 0; i < nodeCount; ++i)
    {
        const uint64_t at = nodes + uint64_t(i) * sizeof(EnvOctreeNode);
        const uint32_t flags = lip::StoredWordAt(item, at + 0x28) & 0xFFFFu;
        const uint32_t link = lip::StoredWordAt(item, at + 0x2C);
        if (i != 0 && parented[i] == 0)
        {
            continue;  // not reached from the root: never read
        }
        if ((flags & EnvOctreeNode::kLeaf) != 0)
        {
            // An empty leaf's link is left unchecked, since the walks test this flag before they
            // use the region.
            if ((flags & EnvOctreeNode::kEmptyLeaf) != 0)
            {
                continue;
            }
            // The link must hit the start of a region. With regions at 0x400 and a count of 2,
            // 0x450 is region 1, while 0x4A0 would be index 2 and is refused. Testing link <
            // regions first keeps the unsigned subtraction from wrapping.
            if (lip::IsNullOffset(link) || link < regions || (link - regions) % sizeof(EnvRegion) != 0 ||
                (link - regions) / sizeof(EnvRegion) >= regionCount)
            {
                return "an environment's octree leaf names no region of its region array";
            }
            continue;
        }
        if (lip::IsNullOffset(link) || link < nodes || (link - nodes) % sizeof(EnvOctreeNode) != 0)
        {
            return "an environment's octree node links outside its node array";
        }
        const uint64_t first = (link - nodes) / sizeof(EnvOctreeNode);
        // With 17 nodes, node 3 may have its children at 9, since 9 + 8 = 17, but not at 10. A
        // first child at or before i could lead the walk back to where it came from.
        if (first <= i || first + 8 > nodeCount)
        {
            return "an environment's octree links loop or leave its node array";
        }
        for (uint64_t c = first; c < first + 8; ++c)
        {
            if (parented[c] != 0)
            {
                return "an environment's octree node is the child of two nodes";
            }
            parented[c] = 1;
        }
    }
    for (uint32_t i = 0; i < regionCount; ++i)
    {
        const uint64_t at = regions + uint64_t(i) * sizeof(EnvRegion);
        // The offsets of mpOpaque and mpTransparent. Without a static container the surface list
        // is empty, so any surface named here is refused.
        for (uint32_t field : {0x30u, 0x34u})
        {
            const uint32_t s = lip::StoredWordAt(item, at + field);
            if (!lip::IsNullOffset(s) && !std::binary_search(surfaces.begin(), surfaces.end(), s))
            {
                return "an environment region's surface is none of its container's static surfaces";
            }
        }
        const uint32_t groupCount = lip::StoredWordAt(item, at + 0x28);
        const uint32_t groups = lip::StoredWordAt(item, at + 0x2C);
        if (groupCount == 0)
        {
            continue;
        }
        if (lip::IsNullOffset(clones))
        {
            return "an environment region has clone groups but the environment no clone container";
        }
        const uint32_t containerGroups = lip::StoredWordAt(item, clones + 0x18);
        const uint32_t containerGroupCount = lip::StoredWordAt(item, clones + 0x10);
        // A region's groups must be one unbroken run in the container's table. Of 10 groups, a run
        // of 3 from index 7 ends at 10 and passes; a run of 4 ends at 11 and fails. The 64-bit sum
        // keeps a huge count from wrapping to a small one.
        if (lip::IsNullOffset(groups) || groups < containerGroups ||
            (groups - containerGroups) % sizeof(EnvCloneGroup) != 0 ||
            (groups - containerGroups) / sizeof(EnvCloneGroup) + uint64_t(groupCount) > containerGroupCount)
        {
            return "an environment region's clone groups are not its clone container's";
        }
    }
    return nullptr;
}

namespace
{
// The parts of an environment that its construction rewrites in place, as {begin, end} from the item.
// Parts that lie outside the item are left out: construction refuses those and writes nothing there.
class EnvironmentParts
{
public:
    EnvironmentParts(const uint8_t* item, unsigned long available) : mpItem(item), muiAvailable(available) {}

    // Reads without a range test, so the caller must know that the word lies inside the item.
    uint32_t Word(uint64_t at) const { return lip::StoredWordAt(mpItem, at); }
    // A part of count records of size bytes at the stored offset at; true when it is inside.
    bool Add(uint32_t offset, uint64_t count, uint64_t size)
    {
        // Multiplied in 64 bits so that a large count fails the span test instead of wrapping. The
        // end fits 32 bits once that test has passed.
        const uint64_t bytes = count * size;
        if (count == 0 || lip::IsNullOffset(offset) || !lip::IsStoredSpanInside(offset, bytes, muiAvailable, 4))
        {
            return false;
        }
        mParts.push_back({offset, uint32_t(offset + bytes)});
        return true;
    }
    // Returns the number of parts found, not the number copied: with 12 parts and room for 8 it
    // writes 8 and returns 12, so a caller can tell that the list was cut short.
    uint32_t CopyTo(uint32_t (*ranges)[2], uint32_t room) const
    {
        for (uint32_t i = 0; i < mParts.size() && i < room; ++i)
        {
            ranges[i][0] = mParts[i][0];
            ranges[i][1] = mParts[i][1];
        }
        return uint32_t(mParts.size());
    }

private:
    const uint8_t* mpItem;
    unsigned long muiAvailable;
    std::vector<std::array<uint32_t, 2>> mParts;
};

// The static surfaces' container: its tables and the render-entry pool that drawing fills, and each
// surface's record, meshes, render-list offsets and display lists (checked once, at construction, so
// nothing written later may lie over them).
void AddStaticSurfaceParts(EnvironmentParts& parts, uint32_t at)
{
    // In this record each count is stored apart from its table: lists at 4 and 12, surfaces at 16
    // and 20, materials at 24 and 28.
    parts.Add(parts.Word(at + 12), parts.Word(at + 4), sizeof(sHGRenderList));
    parts.Add(parts.Word(at + 28), parts.Word(at + 24), sizeof(sHGMaterial));
    const uint32_t count = parts.Word(at + 16);
    const uint32_t table = parts.Word(at + 20);
    if (!parts.Add(table, count, 4))
    {
        return;
    }
    uint64_t allMeshes = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t surface = parts.Word(table + uint64_t(i) * 4);
        if (!parts.Add(surface, 1, sizeof(HGStaticSurface)))
        {
            continue;
        }
        const uint32_t meshes = parts.Word(surface + 4);
        const uint32_t meshArray = parts.Word(surface + 8);
        // One 4-byte entry per mesh, added even if the mesh array itself turns out to lie outside.
        parts.Add(parts.Word(surface + 12), meshes, 4);
        if (!parts.Add(meshArray, meshes, sizeof(sHGMesh)))
        {
            continue;
        }
        allMeshes += meshes;
        for (uint32_t m = 0; m < meshes; ++m)
        {
            const uint64_t mesh = meshArray + uint64_t(m) * sizeof(sHGMesh);
            parts.Add(parts.Word(mesh + offsetof(sHGMesh, mpDisplayList)),
                      parts.Word(mesh + offsetof(sHGMesh, muiDisplayListSize)), 1);
        }
    }
    // The pool's size is not read from the record but worked out as two entries per mesh: surfaces
    // of 3 and 5 meshes give 16. It comes last because the sum is known only after the loop.
    parts.Add(parts.Word(at + 8), 2 * allMeshes, sizeof(sHGRenderEntry));
}

// The clone container's tables, its models and the models' own surfaces: record, meshes (their words
// are relocated in place) and materials (loaded in place).
void AddCloneParts(EnvironmentParts& parts, uint32_t at)
{
    // The table holds two sets of models one after the other, so its length is the sum of two
    // counts, taken in 64 bits.
    const uint64_t models = uint64_t(parts.Word(at)) + parts.Word(at + 4);
    const uint32_t table = parts.Word(at + 0x08);
    parts.Add(parts.Word(at + 0x14), parts.Word(at + 0x0C), sizeof(EnvCloneData));
    parts.Add(parts.Word(at + 0x18), parts.Word(at + 0x10), sizeof(EnvCloneGroup));
    if (!parts.Add(table, models, 4))
    {
        return;
    }
    for (uint64_t i = 0; i < models; ++i)
    {
        const uint32_t model = parts.Word(table + i * 4);
        const uint32_t surface = parts.Word(model + 4);
        if (parts.Add(model, 1, sizeof(EnvCloneModel)) && parts.Add(surface, 1, sizeof(HGDynamicSurface)))
        {
            // Mesh count and array are at 4 and 8 of the surface record, material count and array
            // at 36 and 40.
            parts.Add(parts.Word(surface + 8), parts.Word(surface + 4), sizeof(sHGMesh));
            parts.Add(parts.Word(surface + 40), parts.Word(surface + 36), sizeof(sHGMaterial));
        }
    }
}
}  // namespace

// Reads the fixed fields without testing available, so the item must hold a whole Environment
// record. Nodes and regions are listed because construction relocates their pointers. The
// environment's own record is not among the ranges.
uint32_t Environment::LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                         uint32_t room)
{
    EnvironmentParts parts(item, available);
    parts.Add(parts.Word(kNodesAt), parts.Word(kNodeCountAt), sizeof(EnvOctreeNode));
    parts.Add(parts.Word(kRegionsAt), parts.Word(kRegionCountAt), sizeof(EnvRegion));
    if (parts.Add(parts.Word(kStaticAt), 1, kStaticRecordSize))
    {
        AddStaticSurfaceParts(parts, parts.Word(kStaticAt));
    }
    if (parts.Add(parts.Word(kClonesAt), 1, kCloneRecordSize))
    {
        AddCloneParts(parts, parts.Word(kClonesAt));
    }
    return parts.CopyTo(ranges, room);
}

// Takes at least two calls, even with both containers null, because the step from phase 0 to 1
// returns false.
bool Environment::ContinueCreation(const lip::RelocationContext& ctx)
{
    if (siCreationPhase == 0)
    {
        if (mpStaticSurfaces == nullptr || mpStaticSurfaces->ContinueCreation(ctx))
        {
            siCreationPhase = 1;
        }
        return false;
    }
    if (siCreationPhase == 1)
    {
        if (mpClones == nullptr || mpClones->ContinueCreation(ctx))
        {
            // Back to the first phase for the next environment, as the phase is shared.
            siCreationPhase = 0;
            return true;
        }
    }
    return false;
}

// Tests two corners instead of eight: near has the smallest distance along the normal, far the
// greatest. For normal (1,0,0) and distance 5, a box with x from 6 to 8 gives 0, from 4 to 8 gives
// 1, from 1 to 4 gives 2. A box that only touches the plane from outside counts as straddling,
// from inside as inside.
uint32_t BoxPlaneSide(const EGAABox& box, const EGPlane& p)
{
    const DTVector3d& n = p.mNormal;
    const DTVector3d near(n.x >= 0 ? box.mMin.x : box.mMax.x, n.y >= 0 ? box.mMin.y : box.mMax.y,
                          n.z >= 0 ? box.mMin.z : box.mMax.z);
    if (n.x * near.x + n.y * near.y + n.z * near.z - p.mfDistance > 0.0f)
    {
        return 0;
    }
    const DTVector3d far(n.x >= 0 ? box.mMax.x : box.mMin.x, n.y >= 0 ? box.mMax.y : box.mMin.y,
                         n.z >= 0 ? box.mMax.z : box.mMin.z);
    return n.x * far.x + n.y * far.y + n.z * far.z - p.mfDistance > 0.0f ? 1 : 2;
}

namespace
{
// Eight siblings still to be visited, with their parent's plane mask. A zero low byte means the
// parent is wholly inside, so they need no test.
struct WalkEntry
{
    const EnvOctreeNode* mpChildren;
    uint32_t muiMask;
};

// The two level queues of the walk, each room for every inner node of one level (at most an eighth of
// the nodes): from the work memory when it has room (given back when the walk ends), else from the heap
// for the walk's length.
class WalkQueues
{
public:
    // Each inner node owns eight nodes of its own, so 73 nodes have at most 9 inner ones and a
    // queue gets 73 / 8 + 1 = 10 entries. muiBytes is computed from muiCapacity, which must
    // therefore stay declared before it.
    explicit WalkQueues(uint32_t nodeCount)
        : muiCapacity(nodeCount / 8 + 1),
          muiBytes((2 * muiCapacity * uint32_t(sizeof(WalkEntry)) + 15u) & ~15u),
          mpWork(memory::gpWorkMemory)
    {
        mpEntries = mpWork != nullptr ? static_cast<WalkEntry*>(mpWork->Get(muiBytes)) : nullptr;
        if (mpEntries == nullptr)
        {
            // A null mpWork tells the destructor that there is nothing to release. The vector is
            // sized once, so mpEntries stays valid.
            mpWork = nullptr;
            mFallback.resize(2 * muiCapacity);
            mpEntries = mFallback.data();
        }
    }
    ~WalkQueues()
    {
        if (mpWork != nullptr)
        {
            mpWork->Release(muiBytes);
        }
    }
    // A copy would release the same work memory a second time.
    WalkQueues(const WalkQueues&) = delete;
    WalkQueues& operator=(const WalkQueues&) = delete;
    WalkEntry* Get(int i) { return mpEntries + i * muiCapacity; }

private:
    uint32_t muiCapacity;
    uint32_t muiBytes;
    DTAlignedWorkMemory<1>* mpWork;
    WalkEntry* mpEntries;
    std::vector<WalkEntry> mFallback;
};

// Clears what belongs to one pass, but recomputes the light mask only if environment lights
// changed since the region's timestamp. With lights null the mask keeps its last value. A
// projector mask must be set after the walk, since listing the region clears it.
void RefreshLight(EnvRegion& r, const world::LightManager* lights)
{
    r.mRenderData.muiProjectorMask = 0;
    r.mRenderData.muiFlags = 0;
    if (lights != nullptr && r.miLightTimestamp < lights->GetLastEnvLightChangeTimestamp())
    {
        r.mRenderData.muiLightMask = static_cast<uint16_t>(
            lights->GetLightMask(r.mSphere, world::LightManager::kSelectEnvironment, 0, false, false));
        r.miLightTimestamp = lights->GetLastEnvLightChangeTimestamp();
    }
}

// The leaf must not be empty, as its region is used untested. The light mask is refreshed first
// because the lit flag is derived from it.
EnvRegionInFrustum* List(const EnvOctreeNode& leaf, uint16_t flags, const world::LightManager* lights,
                         EnvRegionInFrustum* out)
{
    EnvRegion& r = *leaf.GetRegion();
    RefreshLight(r, lights);
    r.mRenderData.muiFlags = static_cast<uint16_t>(flags | (r.mRenderData.muiLightMask != 0 ? kRegionLit : 0));
    out->mpNode = &leaf;
    out->mpRegion = &r;
    return out + 1;
}

// A straddling leaf: listed unless its box lies outside a guard plane the sphere's mask names.
EnvRegionInFrustum* ListStraddling(const EnvOctreeNode& leaf, uint32_t mask, const EGFrustum& guard,
                                   const world::LightManager* lights, EnvRegionInFrustum* out)
{
    const EnvRegion& r = *leaf.GetRegion();
    uint32_t guardMask = 0;
    for (uint32_t k = 0; k < EGFrustum::kNbPlanes; ++k)
    {
        // Planes the sphere did not straddle are skipped, so the box is tested only where it may
        // be cut.
        if ((mask & (1u << k)) == 0)
        {
            continue;
        }
        const uint32_t side = BoxPlaneSide(r.mBox, guard.mPlanes[k]);
        if (side == 0)
        {
            return out;
        }
        guardMask |= side == 1 ? 1u << k : 0u;
    }
    // Planes the box straddles go into bits 8 and up: if only plane 2 is left, guardMask is 4 and
    // the flags get 0x400 beside the guard clip bit. If the box is inside every tested plane the
    // mask is 0, but the guard clip bit is still set.
    return List(leaf, static_cast<uint16_t>((guardMask << 8) | world::kRenderFlagGuardClip), lights, out);
}

EnvRegionInFrustum* TestLeaf(const EnvOctreeNode& leaf, const EGFrustum& frustum, const EGFrustum& guard,
                             const world::LightManager* lights, EnvRegionInFrustum* out)
{
    // Uses the region's own sphere, not the node's. A mask of 0 means outside; a nonzero mask with
    // a zero low byte means wholly inside.
    const uint32_t mask = world::SpherePlaneMask(leaf.GetRegion()->mSphere, frustum.mPlanes, EGFrustum::kNbPlanes);
    if (mask == 0)
    {
        return out;
    }
    return (mask & 0xFF) == 0 ? List(leaf, 0, lights, out) : ListStraddling(leaf, mask, guard, lights, out);
}

// Closes the list that Render reads. The root is never a leaf, so the end entry fits in an array
// of one entry per node: 9 nodes give at most 8 regions and this entry.
EnvRegionInFrustum* Finish(EnvRegionInFrustum* out)
{
    out->mpNode = nullptr;
    out->mpRegion = nullptr;
    return out + 1;
}
}  // namespace

// Goes down level by level, testing spheres only below nodes that straddle the frustum. The root's
// own sphere and its skip flag are not tested, so a caller that honours IsSkipped must ask before
// calling.
EnvRegionInFrustum* Environment::FindAllRegionsInFrustum(const world::CullingCamera& camera,
                                                         const world::LightManager* lights,
                                                         EnvRegionInFrustum* out) const
{
    const EGFrustum& frustum = camera.GetWorldFrustum();
    const EGFrustum& guard = camera.GetWorldGuardBand();
    WalkQueues queues(muiNodeCount);
    WalkEntry* now = queues.Get(0);
    WalkEntry* next = queues.Get(1);
    uint32_t nowCount = 0, nextCount = 0;
    // Level 1: the root's children, each by its own sphere (a leaf's node sphere).
    const EnvOctreeNode* children = mpNodes[0].GetChildren();
    for (uint32_t c = 0; c < 8; ++c)
    {
        const EnvOctreeNode& n = children[c];
        const uint32_t mask = world::SpherePlaneMask(n.mSphere, frustum.mPlanes, EGFrustum::kNbPlanes);
        if (mask == 0)
        {
            continue;
        }
        if (!n.IsLeaf())
        {
            now[nowCount++] = {n.GetChildren(), mask};
        }
        else if (!n.IsEmptyLeaf())
        {
            out = (mask & 0xFF) == 0 ? List(n, 0, lights, out) : ListStraddling(n, mask, guard, lights, out);
        }
    }
    while (nowCount != 0)
    {
        for (uint32_t q = 0; q < nowCount; ++q)
        {
            const WalkEntry& e = now[q];
            const bool inside = (e.muiMask & 0xFF) == 0;
            for (uint32_t c = 0; c < 8; ++c)
            {
                const EnvOctreeNode& n = e.mpChildren[c];
                if (n.IsLeaf())
                {
                    if (!n.IsEmptyLeaf())
                    {
                        out = inside ? List(n, 0, lights, out) : TestLeaf(n, frustum, guard, lights, out);
                    }
                    continue;
                }
                if (inside)
                {
                    // The mask is handed down unchanged; its zero low byte lets the whole subtree
                    // through without further tests.
                    next[nextCount++] = {n.GetChildren(), e.muiMask};
                    continue;
                }
                const uint32_t mask = world::SpherePlaneMask(n.mSphere, frustum.mPlanes, EGFrustum::kNbPlanes);
                if (mask != 0)
                {
                    next[nextCount++] = {n.GetChildren(), mask};
                }
            }
        }
        // The level just collected becomes the one to visit, and the old queue is reused. The walk
        // ends when a level adds no inner nodes.
        std::swap(now, next);
        nowCount = nextCount;
        nextCount = 0;
    }
    return Finish(out);
}

EnvRegionInFrustum* Environment::FindAllRegions(const world::LightManager* lights, EnvRegionInFrustum* out) const
{
    WalkQueues queues(muiNodeCount);
    WalkEntry* now = queues.Get(0);
    WalkEntry* next = queues.Get(1);
    uint32_t nowCount = 1, nextCount = 0;
    // The root's children are queued without a test; the mask is not read in this walk.
    now[0] = {mpNodes[0].GetChildren(), 0};
    while (nowCount != 0)
    {
        for (uint32_t q = 0; q < nowCount; ++q)
        {
            for (uint32_t c = 0; c < 8; ++c)
            {
                const EnvOctreeNode& n = now[q].mpChildren[c];
                if (!n.IsLeaf())
                {
                    next[nextCount++] = {n.GetChildren(), 0};
                }
                else if (!n.IsEmptyLeaf())
                {
                    // Flags of 0 ask for no clipping, whatever the region's position; light masks
                    // are refreshed as in the frustum walk.
                    out = List(n, 0, lights, out);
                }
            }
        }
        std::swap(now, next);
        nowCount = nextCount;
        nextCount = 0;
    }
    return Finish(out);
}

// Needs a list closed by Finish, as the null region is the only stop. Surfaces are drawn between
// the container's BeginRender and EndRender, and render data is read from the region at this
// moment.
void Environment::Render(const EnvRegionInFrustum* list, bool transparent) const
{
    if (mpStaticSurfaces == nullptr)
    {
        return;
    }
    mpStaticSurfaces->BeginRender();
    for (const EnvRegionInFrustum* e = list; e->mpRegion != nullptr; ++e)
    {
        const EnvRegion& r = *e->mpRegion;
        HGStaticSurface* surface = transparent ? r.mpTransparent : r.mpOpaque;
        if (surface == nullptr)
        {
            continue;
        }
        // The projector path is taken only if a mask was set after the region was listed.
        if (r.mRenderData.muiProjectorMask != 0)
        {
            surface->RenderRecvProjectors(r.mRenderData);
        }
        else
        {
            surface->Render(r.mRenderData);
        }
    }
    mpStaticSurfaces->EndRender();
}

void Environment::RenderOpaque(const EnvRegionInFrustum* list) const
{
    Render(list, false);
}

void Environment::RenderTransparent(const EnvRegionInFrustum* list) const
{
    Render(list, true);
}

namespace
{
// Adapts the member function to the plain function form that the creation step is registered with.
// The cast relies on its being registered for the environment type alone.
bool ContinueEnvironmentCreation(void* item, const lip::RelocationContext& ctx)
{
    return static_cast<Environment*>(item)->ContinueCreation(ctx);
}
}  // namespace

// The type and its creation step must go under the same type id, or the step would be given items
// of another type.
void RegisterEnvironmentTypes()
{
    RegisterLipItemType<Environment>(UIDTYPE_ENVIRONMENT);
    SetItemCreationStep(UIDTYPE_ENVIRONMENT, &ContinueEnvironmentCreation);
}
}  // namespace database
