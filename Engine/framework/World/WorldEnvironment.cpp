// The world manager's share of the environment: the camera preparation that lists the environments in a
// camera's view and builds the clone lists, the projector masks, and the environment passes.
#include <cstring>

#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/World/EnvCloneContainer.h"
#include "Engine/framework/World/Environment.h"
#include "Engine/framework/World/WorldManager.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Memory/WorkMemory.h"

namespace world
{
namespace
{
constexpr uint32_t kModeInFrustum = 1;
constexpr uint32_t kModeAll = 2;

// Carried through the database walk as its user pointer. It is rebuilt for each
// CompileEnvironments call, so mbReportedFull limits the message to one per call, however many
// environments fail to fit.
struct CompilerState
{
    CullingCamera* mpCamera;
    uint32_t muiMode;
    bool mbReportedFull;
};

// Rounds up to a multiple of 16: 1 gives 16, 16 stays 16, 17 gives 32.
uint32_t Round16(uint32_t bytes)
{
    return (bytes + 15u) & ~15u;
}

// One environment for the camera: its regions listed in work memory and, when at least one was, the entry
// pushed at the front of the camera's list.
void CompileEnvironment(void* item, void* user)
{
    CompilerState& state = *static_cast<CompilerState*>(user);
    const database::Environment& env = *static_cast<const database::Environment*>(item);
    DTAlignedWorkMemory<1>* work = memory::gpWorkMemory;
    if (env.IsSkipped() || work == nullptr)
    {
        return;
    }
    // The final region count is unknown until the search has run, so room for one entry per node
    // is taken first and the surplus handed back afterwards.
    const uint32_t arrayBytes = Round16(env.GetNodeCount() * uint32_t(sizeof(database::EnvRegionInFrustum)));
    EnvInView* entry = static_cast<EnvInView*>(work->Get(sizeof(EnvInView)));
    database::EnvRegionInFrustum* regions =
        entry != nullptr ? static_cast<database::EnvRegionInFrustum*>(work->Get(arrayBytes)) : nullptr;
    if (regions == nullptr)
    {
        // The entry may have fitted where the larger array did not; it is given back so that a
        // failed environment keeps no work memory.
        if (entry != nullptr)
        {
            work->Release(sizeof(EnvInView));
        }
        if (!state.mbReportedFull)
        {
            state.mbReportedFull = true;
            DTPrintf("WorldManager: the work memory has no room for the regions of an environment: it is not "
                     "drawn this frame\n");
        }
        return;
    }
    const LightManager* lights = gpoEFLightMgr.Get();
    database::EnvRegionInFrustum* end = regions;
    if (state.muiMode == kModeInFrustum)
    {
        end = env.FindAllRegionsInFrustum(*state.mpCamera, lights, regions);
    }
    else if (state.muiMode == kModeAll)
    {
        end = env.FindAllRegions(lights, regions);
    }
    else
    {
        // Any other mode writes just the null terminator, so the count below is 1 and the
        // environment is not listed.
        end->mpNode = nullptr;
        end->mpRegion = nullptr;
        ++end;
    }
    // Both sizes are rounded the same way, so the difference stays a multiple of 16: with 160
    // bytes taken and 40 written, used is 48 and 112 go back.
    const uint32_t used = Round16(uint32_t(end - regions) * uint32_t(sizeof(database::EnvRegionInFrustum)));
    work->Release(arrayBytes - used);
    // The count includes the terminator whose null mpRegion ends the readers' loops, so 1 means
    // that no region was found.
    if (end - regions > 1)
    {
        entry->mpEnvironment = const_cast<database::Environment*>(&env);
        entry->mpRegions = regions;
        // Pushing at the front reverses the visiting order: environments visited as A, B are later
        // drawn as B, A.
        entry->mpNext = state.mpCamera->mpEnvRegionsInView;
        entry->muiUnused = 0;
        state.mpCamera->mpEnvRegionsInView = entry;
    }
    else
    {
        // Release is given only a byte count, so memory goes back in the reverse order of the Get
        // calls: the array's remainder first, then the entry.
        work->Release(used);
        work->Release(sizeof(EnvInView));
    }
}

// Compares squared lengths to avoid a square root. Spheres that just touch count as overlapping:
// radii 1 and 2 with centres 3 apart give 9 <= 9.
bool Overlap(const EGSphere& a, const EGSphere& b)
{
    const float x = a.mCenter.x - b.mCenter.x, y = a.mCenter.y - b.mCenter.y, z = a.mCenter.z - b.mCenter.z;
    const float r = a.mfRadius + b.mfRadius;
    return x * x + y * y + z * z <= r * r;
}
}  // namespace

void WorldManager::CompileEnvironments(CullingCamera& camera, uint32_t mode) const
{
    // Cleared before the database check, so that without a database the camera is left with an
    // empty list and not with entries from an earlier call.
    camera.mpEnvRegionsInView = nullptr;
    database::DatabaseManager* db = database::DatabaseManager::GetExistingInstance();
    if (db == nullptr)
    {
        return;
    }
    CompilerState state = {&camera, mode, false};
    db->ForEachLoadedItem(UIDTYPE_ENVIRONMENT, &CompileEnvironment, &state);
}

// Returns false, with an empty environment list, when the camera has no batch. Otherwise the order
// matters: the frustum comes first because the region search tests against it, and the clone lists
// are built from the regions that search has listed.
bool WorldManager::PrepareRender(CullingCamera& camera)
{
    camera.UpdateFrustum();
    camera.mpEnvRegionsInView = nullptr;
    if (FindBatch(&camera) == nullptr)
    {
        return false;
    }
    LightManager* lights = gpoEFLightMgr.Get();
    if (lights != nullptr)
    {
        // Runs before CompileEnvironments, which hands the same light manager to the region
        // search.
        lights->CompileEnvLights(camera);
    }
    CompileEnvironments(camera, kModeInFrustum);
    BuildEnvCloneRenderLists(camera);
    if ((mbSortOpaqueClones || mbSortTransparentClones) && camera.mpEnvRegionsInView != nullptr)
    {
        database::EnvCloneContainer::SortRenderLists(mbSortOpaqueClones, mbSortTransparentClones);
    }
    if (lights != nullptr)
    {
        lights->CompileModelLights(camera);
    }
    return true;
}

// The shorter preparation: it needs no batch for the camera, and it builds no clone lists and
// compiles no model lights.
void WorldManager::PrepareObjectRender(CullingCamera& camera)
{
    camera.UpdateFrustum();
    if (LightManager* lights = gpoEFLightMgr.Get())
    {
        lights->CompileEnvLights(camera);
    }
    CompileEnvironments(camera, kModeInFrustum);
}

// Sets bit i in the projector mask of the regions and shadow receivers that projection i's sphere
// overlaps. It reads the camera's frustum, region list and batch, so it must follow PrepareRender.
// Bits are only added here, never cleared.
void WorldManager::UpdateProjectorData(const CullingCamera& camera, const Projection* projections,
                                       uint32_t count) const
{
    const DynamicObjectBatch* batch = FindBatch(&camera);
    if (batch == nullptr)
    {
        return;
    }
    const EGFrustum& frustum = camera.GetWorldFrustum();
    // The masks are built from 16-bit values, one bit per projection, so projections from index 16
    // on are ignored.
    for (uint32_t i = 0; i < count && i < 16; ++i)
    {
        const EGSphere& s = projections[i].mSphere;
        bool outside = false;
        for (const EGPlane& p : frustum.mPlanes)
        {
            // Plane normals point outward, so a sphere is outside once its centre lies further
            // beyond a plane than its radius. With a plane at distance 100 and a centre at 103
            // along its normal, radius 2 is rejected and radius 3 is kept.
            outside = outside || p.mNormal.x * s.mCenter.x + p.mNormal.y * s.mCenter.y +
                                         p.mNormal.z * s.mCenter.z - p.mfDistance >
                                     s.mfRadius;
        }
        if (outside)
        {
            continue;
        }
        const uint16_t bit = static_cast<uint16_t>(1u << i);
        for (const EnvInView* e = camera.mpEnvRegionsInView; e != nullptr; e = e->mpNext)
        {
            for (const database::EnvRegionInFrustum* r = e->mpRegions; r->mpRegion != nullptr; ++r)
            {
                if (Overlap(r->mpRegion->mSphere, s))
                {
                    r->mpRegion->mRenderData.muiProjectorMask |= bit;
                }
            }
        }
        for (uint32_t g = 0; g < DynamicObjectBatch::kRenderGroupCount; ++g)
        {
            for (EFGameObjRenderData* e = batch->GetRenderGroup(g).mpHead; e != nullptr; e = e->mpNext)
            {
                const database::GameObjectInstance& o = *e->mpObject;
                // Only objects flagged as shadow receivers take the bit, and an object whose
                // caster index matches the projection's is left out, so it does not receive its
                // own projection.
                if ((o.GetGameObjFlags() & database::GameObjectInstance::kFlagShadowReceiver) != 0 &&
                    o.muiShadowCasterIndex != projections[i].muiCasterIndex && Overlap(e->mSphere, s))
                {
                    e->mRenderData.muiProjectorMask |= bit;
                }
            }
        }
    }
}

void WorldManager::BuildEnvCloneRenderLists(const CullingCamera& camera) const
{
    // The lists are this camera's: a clone still listed by an earlier preparation (the HUD's, after the
    // passes' clean-up) would be linked again, into a ring when it was the last one.
    database::EnvCloneContainer::PostRender();
    // Read once, so that all environments of this camera build their clones with the same pause
    // state.
    const bool paused = IsGlobalPauseFlagSet(kPauseCloneMotion);
    for (const EnvInView* e = camera.mpEnvRegionsInView; e != nullptr; e = e->mpNext)
    {
        if (const database::EnvCloneContainer* clones = e->mpEnvironment->GetClones())
        {
            clones->BuildRenderLists(camera, e->mpRegions, paused);
        }
    }
}

void WorldManager::RenderOpaqueEnvMap(const CullingCamera& camera) const
{
    // The transparency state is set once for the whole pass, even when no environment is in view.
    goHGRenderStateMgr.DisableTransparency();
    for (const EnvInView* e = camera.mpEnvRegionsInView; e != nullptr; e = e->mpNext)
    {
        e->mpEnvironment->RenderOpaque(e->mpRegions);
    }
}

void WorldManager::RenderTransparentEnvMap(const CullingCamera& camera) const
{
    goHGRenderStateMgr.EnableTransparency();
    for (const EnvInView* e = camera.mpEnvRegionsInView; e != nullptr; e = e->mpNext)
    {
        e->mpEnvironment->RenderTransparent(e->mpRegions);
    }
}

void WorldManager::RenderOpaqueEnvClones(const CullingCamera& camera) const
{
    // The clone lists are shared by all environments and not held by the camera, so one call draws
    // them all. The camera only tells whether it has an environment in view, and the lists must
    // still be the ones built for it.
    if (camera.mpEnvRegionsInView != nullptr)
    {
        database::EnvCloneContainer::RenderOpaqueClones();
    }
}

void WorldManager::RenderTransparentEnvClones(const CullingCamera& camera) const
{
    if (camera.mpEnvRegionsInView != nullptr)
    {
        database::EnvCloneContainer::RenderTransparentClones();
    }
}

void WorldManager::PostRenderEnvClones(const CullingCamera& camera) const
{
    (void)camera;  // the lists are shared: whatever a camera listed goes
    database::EnvCloneContainer::PostRender();
}
}  // namespace world
