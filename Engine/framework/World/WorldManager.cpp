/*
 * Runs the per-frame life of the game objects and draws the visible ones. PreRender culls the
 * enabled and cut-scene objects against the active cameras into one batch per camera; the draw
 * methods then look up a batch by its camera, and PostRender lets go of what the frame kept in
 * work memory. The next Update animates the objects that this culling put in the animation
 * pipeline, steps physics, destroys killed objects and empties the pipelines. Cameras, views and
 * batches share one index, and the global pause flags steer physics directly and are handed on to
 * animation and particles.
 */
#include "Engine/framework/World/WorldManager.h"

#include <cmath>

#include "Engine/Libraries/H/Graphics/HGDynamicSurface_BC.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/Tesmora/PhysicsSystem.h"
#include "Engine/Libraries/Tesmora/Tesmora.h"
#include "Engine/framework/Collision/Physic/EFPhysic.h"
#include "Engine/framework/World/CutScenePlayerSeam.h"
#include "Engine/framework/World/EnvCloneContainer.h"
#include "Engine/framework/Notification/EFNotificationMgr.h"
#include "Engine/framework/ParticleEngine/ParticleEngine.h"
#include "Engine/framework/Timing/EFDeltaTime.h"
#include "Engine/framework/World/AnimationSeam.h"
#include "Engine/framework/World/Environment.h"
#include "Engine/framework/World/ModelInstanceSeam.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Memory/WorkMemory.h"

kyv::SingletonPtr<world::WorldManager> gpoWorldMgr;
kyv::SingletonPtr<world::LightManager> gpoEFLightMgr;

namespace world
{
CutScenePlayerSeam* CutScenePlayerSeam::mspPlayer = nullptr;
const ModelInstanceSeam* ModelInstanceSeam::mspSeam = nullptr;

const DTMatrix& ModelInstanceSeam::GetWorldMatrix(const EF3dObj&) const
{
    // Without an override, every object is reported as standing at the origin, unrotated and
    // unscaled.
    return DTMatrix::Identity();
}

void ModelInstanceSeam::RenderShadow(EF3dObj&, sHGRenderData&, uint32_t) const {}

// Default bulk form: calls the single-model version for each entry, so an implementation need only
// supply that one. No model pointer may be null, and out must have room for count spheres.
void ModelInstanceSeam::GetWClippingBSpheres(const EF3dObj* const* models, uint32_t count, EGSphere* out) const
{
    for (uint32_t i = 0; i < count; ++i)
    {
        GetWClippingBSphere(*models[i], out[i]);
    }
}
const AnimationSeam* AnimationSeam::mspSeam = nullptr;

using database::GameObjectInstance;

namespace
{
// These values are compared with the top byte of an id in GetObjectPosData.
const uint32_t kObjectIdType = 0x2A;
const uint32_t kCameraIdType = 0x69;
const uint32_t kProjectorIdType = 0x1D;
const uint32_t kLightIdType = 0x12;
const uint16_t kPassesPerOrthonormalize = 128;

void NotifyAll(EFNotifyType_e_ type)
{
    if (EFNotificationMgr* registry = EFNotificationMgr::GetEngineRegistry())
    {
        registry->NotifyAll(type, nullptr);
    }
}

bool IsFinite(const EGPlane& p)
{
    // The length test also rejects a plane whose normal is practically zero: 1e-12 squared is a
    // length of 1e-6. Such a plane has no direction to test against.
    return std::isfinite(p.mNormal.x) && std::isfinite(p.mNormal.y) && std::isfinite(p.mNormal.z) &&
           std::isfinite(p.mfDistance) && p.mNormal.SquaredLength() > 1e-12f;
}

// A frustum that can hold no point, or whose planes are not numbers, sees nothing.
bool IsUsable(const EGFrustum& frustum)
{
    for (const EGPlane& p : frustum.mPlanes)
    {
        if (!IsFinite(p))
        {
            return false;
        }
    }
    // Near and far face each other: the slab between them is empty unless their distances leave room.
    const EGPlane& nearPlane = frustum.mPlanes[EGFrustum::kNear];
    const EGPlane& farPlane = frustum.mPlanes[EGFrustum::kFar];
    // The distance test applies only when the normals are almost opposite; otherwise the two
    // planes cross and no slab exists to measure. With near normal (0,0,1), distance -1 and far
    // normal (0,0,-1), distance 100, the sum is 99 and there is room; distances -10 and 5 give -5,
    // an empty slab.
    return nearPlane.mNormal.DotProduct(farPlane.mNormal) > -0.999f ||
           nearPlane.mfDistance + farPlane.mfDistance > 0.0f;
}

// Scales three floats in place to unit length. The row must not be zero, since the length is a
// divisor.
inline void Normalize3(float* r)
{
    const float s = 1.0f / sqrtf(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    r[0] *= s;
    r[1] *= s;
    r[2] *= s;
}
}  // namespace

WorldManager::WorldManager()
    : muiGlobalPauseFlags(0),
      mbSortOpaqueClones(false),
      mbSortTransparentClones(true),
      mbSortOpaqueObjects(false),
      mbSortTransparentObjects(true),
      muiClippingReferenceObject(0),
      mfPhysicSpeedFactor(1.0f),
      mfAnimSpeedFactor(1.0f),
      muiUpdates(0),
      mpCameraSource(nullptr),
      muiReportedDegenerate(0),
      muiReportedBadGroups(0),
      muiReportedDropped(0)
{
    // The light manager is published through the global pointer but owned here: the destructor
    // takes it back from there and deletes it.
    gpoEFLightMgr.Set(new LightManager());
    database::RegisterEnvironmentTypes();
}

WorldManager::~WorldManager()
{
    // The global is cleared only if it still names this object, so destroying one manager does not
    // unregister another.
    if (gpoWorldMgr.Get() == this)
    {
        gpoWorldMgr.Set(nullptr);
    }
    LightManager* lights = gpoEFLightMgr.Get();
    // The pointer is cleared before the delete, so code that runs during the destruction and tests
    // gpoEFLightMgr finds null and not a dying object.
    gpoEFLightMgr.Set(nullptr);
    delete lights;
}

void WorldManager::Terminate()
{
    // Swapping with an empty vector gives the storage back; clear() would keep the capacity.
    std::vector<particle_engine::ParticleCameraView>().swap(maParticleViews);
    // The cut-scene player gives its objects back first.
    if (CutScenePlayerSeam* player = CutScenePlayerSeam::Get())
    {
        player->ResetAllGameObjects();
    }
    // The objects go while the light manager and the physics manager still exist; both are
    // terminated after this.
    TerminateContainer();
    if (gpoEFLightMgr)
    {
        gpoEFLightMgr->Terminate();
    }
    // The game objects' bodies leave the physics worlds before the physics layer goes.
    if (gpoPhysicMgr != nullptr)
    {
        gpoPhysicMgr->Terminate();
    }
    muiGlobalPauseFlags = 0;
    muiClippingReferenceObject = 0;
}

// Row 2 keeps its direction, row 0 is corrected to be perpendicular to it, and the old row 1 is
// discarded and rebuilt. For example, row 2 (0,0,1) and row 0 (1,0,0.1) end as row 1 (0,1,0) and
// row 0 (1,0,0). Any scale in the three rows is lost. Rows 0 and 2 must be neither zero nor
// parallel, or there is no cross product to normalise.
void WorldManager::Orthonormalize(DTTransfo& transform)
{
    DTMatrix& m = transform.GetLMatrix();
    float* r0 = m.m[0];
    float* r1 = m.m[1];
    float* r2 = m.m[2];
    Normalize3(r2);
    Normalize3(r0);
    r1[0] = r2[1] * r0[2] - r2[2] * r0[1];
    r1[1] = r2[2] * r0[0] - r2[0] * r0[2];
    r1[2] = r2[0] * r0[1] - r2[1] * r0[0];
    Normalize3(r1);
    // Rows 1 and 2 are now unit length and perpendicular, so their cross product needs no
    // normalising.
    r0[0] = r1[1] * r2[2] - r1[2] * r2[1];
    r0[1] = r1[2] * r2[0] - r1[0] * r2[2];
    r0[2] = r1[0] * r2[1] - r1[1] * r2[0];
    // The rows were written through raw pointers, so the transform has to be told that its local
    // matrix changed.
    transform.SetDirty();
}

void WorldManager::UpdateAnimationPipeline(const EFDeltaTime& times)
{
    const AnimationSeam* animation = AnimationSeam::Get();
    const ModelInstanceSeam* models = ModelInstanceSeam::Get();
    // This walks the pipeline left by the last PreRender, so an object that was not put there gets
    // no animation step. The link is read after the loop body, which must therefore leave it
    // intact.
    for (GameObjectInstance* o = GetPipelineHead(PIPELINE_ANIMATION); o != nullptr;
         o = o->mapPipelineNext[PIPELINE_ANIMATION])
    {
        if (o->mpAnimationMgr != nullptr && animation != nullptr)
        {
            const bool scaled = (o->muiGameObjFlags & GameObjectInstance::kFlagScaledTime) != 0;
            // Objects without the scaled-time flag advance by mfRealDeltaTime and ignore the
            // animation speed factor.
            animation->Update(*o->mpAnimationMgr,
                              scaled ? times.mfDeltaTime * mfAnimSpeedFactor : times.mfRealDeltaTime);
            // The clip word is read after the animation update, so it reflects the state this step
            // has just reached.
            const bool hierarchyHeld =
                (animation->GetClipWord(*o->mpAnimationMgr) & AnimationSeam::kClipNoHierarchy) != 0;
            if (!hierarchyHeld && o->mpModel != nullptr && models != nullptr)
            {
                uint32_t rootFlag = 0;
                uint32_t nodeFlags = 0;
                // Both conditions are needed: the model must be root driven and its root node must
                // be found. Otherwise rootFlag stays 0 and the hierarchy is updated without it.
                if ((models->GetFlags(*o->mpModel) & ModelInstanceSeam::kFlagAnimRootDriven) != 0 &&
                    animation->FindModelRootNodeFlags(*o->mpAnimationMgr, *o->mpModel, &nodeFlags))
                {
                    rootFlag = nodeFlags & AnimationSeam::kRootNodeHierarchyFlag;
                }
                models->UpdateHierarchy(*o->mpModel, rootFlag);
            }
        }
        // Passes are counted even for objects with no animation manager. The counter runs from 0
        // to 127: the pass that finds 127 is the 128th, which resets it to 0 and removes the
        // rounding drift built up in the matrix. A missing transform still resets the count.
        const uint16_t before = o->muiAnimPassCounter;
        o->muiAnimPassCounter = uint16_t(before + 1);
        if (before == kPassesPerOrthonormalize - 1)
        {
            o->muiAnimPassCounter = 0;
            if (o->mpTransfo != nullptr)
            {
                Orthonormalize(*o->mpTransfo);
            }
        }
    }
}

void WorldManager::StepPhysics(const EFDeltaTime& times)
{
    if ((muiGlobalPauseFlags & kPausePhysics) != 0)
    {
        return;
    }
    // With no default physics system nothing is stepped, yet the notification below still goes
    // out.
    if (Tesmora::PhysicsSystem* physics = Tesmora::GetDefaultPhysicsSystem())
    {
        physics->Step(times.mfDeltaTime * mfPhysicSpeedFactor);
    }
    NotifyAll(EF_NOTIFY_AFTER_PHYSICS);
}

// The order matters to listeners: animation is done before deferred notifications are delivered,
// the cut-scene player moves before its notification, and physics steps after both. Since the
// pipelines are emptied at the end, a second Update with no PreRender between them finds no
// objects to animate.
void WorldManager::Update(const EFDeltaTime& times)
{
    ++muiUpdates;
    UpdateAnimationPipeline(times);
    if (const AnimationSeam* animation = AnimationSeam::Get())
    {
        // The pause flags are passed along and not tested here; the callee decides what they stop.
        animation->UpdateGlobal(times.mfDeltaTime * mfAnimSpeedFactor, muiGlobalPauseFlags);
    }
    // Deferred notifications of the previous frame reach logic once per frame.
    if (EFNotificationMgr* registry = EFNotificationMgr::GetEngineRegistry())
    {
        registry->FlushNotification();
    }
    if (CutScenePlayerSeam* player = CutScenePlayerSeam::Get())
    {
        player->Update(times.mfRealDeltaTime);
    }
    NotifyAll(EF_NOTIFY_WORLD_AFTER_CUTSCENE);
    // The graphics manager's texture fader advances here, with the whole delta time, when it exists.
    StepPhysics(times);
    // The frame's kill point: objects whose kill was requested are destroyed here; the pipelines of this
    // frame's culling are spent.
    CollectGarbage();
    ResetPipelines();
}

// Builds one view per entry of mapCameras, at the same index. It must follow UpdateFrustum,
// because the planes are copied and later changes to a camera do not reach its view.
void WorldManager::PrepareViews()
{
    maViews.resize(mapCameras.size());
    uint32_t degenerate = 0;
    for (size_t i = 0; i < mapCameras.size(); ++i)
    {
        const CullingCamera& camera = *mapCameras[i];
        CullingView& view = maViews[i];
        const EGFrustum& frustum = camera.GetWorldFrustum();
        const EGFrustum& guard = camera.GetWorldGuardBand();
        for (int k = 0; k < EGFrustum::kNbPlanes; ++k)
        {
            view.maFrustum[k] = frustum.mPlanes[k];
            view.maGuardBand[k] = guard.mPlanes[k];
        }
        view.mPosition = camera.GetWorldMatrix().GetPos();
        // The frustum and the guard band must both pass; one bad plane in either makes the camera
        // see nothing.
        view.mbUsable = IsUsable(frustum) && IsUsable(guard);
        if (!view.mbUsable)
        {
            ++degenerate;
        }
    }
    // A message appears when the count changes to something other than zero, not once per frame.
    // Counts of 0, 1, 1, 0, 1 over five frames print twice, because the return to 0 is stored
    // silently.
    if (degenerate != muiReportedDegenerate)
    {
        if (degenerate != 0)
        {
            DTPrintf(
                "world: %u active camera(s) with a degenerate frustum (planes not finite, or near and far "
                "leaving no room); nothing is in their view\n",
                degenerate);
        }
        muiReportedDegenerate = degenerate;
    }
}

void WorldManager::ReportRefused(uint32_t badGroups, uint32_t dropped)
{
    // As with degenerate cameras, an unchanged count stays quiet and a drop to zero is only
    // remembered, so a later recurrence is reported again.
    if (badGroups != muiReportedBadGroups && badGroups != 0)
    {
        DTPrintf("world: %u visible game object(s) of a render group outside 0-63 are not drawn\n",
                 badGroups);
    }
    if (dropped != muiReportedDropped && dropped != 0)
    {
        DTPrintf("world: the work memory is full: %u visible game object(s) are not drawn this frame\n",
                 dropped);
    }
    muiReportedBadGroups = badGroups;
    muiReportedDropped = dropped;
}

void WorldManager::PreRender(const EFDeltaTime& times)
{
    // With no camera source the list stays empty, and so do the batches and views: nothing is
    // culled or drawn.
    mapCameras.clear();
    if (mpCameraSource != nullptr)
    {
        mpCameraSource->GetActiveCameras(mapCameras);
    }
    // All frusta are refreshed before PrepareViews copies their planes; the other way round,
    // culling would use last frame's planes.
    for (CullingCamera* camera : mapCameras)
    {
        camera->UpdateFrustum();
    }
    maoBatches.resize(mapCameras.size());
    for (size_t i = 0; i < mapCameras.size(); ++i)
    {
        maoBatches[i].Initialize(mapCameras[i]);
    }
    PrepareViews();

    // The lists are taken first: a visibility notification runs logic, which may move objects. Lists
    // left as they were since the last walk give the same order again.
    if (!mbCullOrderTaken || muiCullOrderChanges != GetListChanges())
    {
        mapCullOrder.clear();
        // The disabled list is left out, so its objects are never offered to culling. Enabled
        // objects come before cut-scene ones.
        for (database::GameObjectWorldList_e_ list :
             {database::WORLD_LIST_ENABLED, database::WORLD_LIST_CUTSCENE})
        {
            for (Link* link = GetListHead(list); link != nullptr; link = link->mpNext)
            {
                mapCullOrder.push_back(link->mpOwner);
            }
        }
        muiCullOrderChanges = GetListChanges();
        mbCullOrderTaken = true;
    }
    // The pipelines of the last pass are rebuilt (while paused no update has emptied them).
    ResetPipelines();
    {
        // Batches and views are passed as parallel arrays under one count, which holds because
        // both were resized to mapCameras.
        EnabledDynamicObjectBatchBuilder builder(*this, maoBatches.data(), maViews.data(),
                                                 uint32_t(maoBatches.size()));
        builder.AddObjects(mapCullOrder.data(), mapCullOrder.size());
        ReportRefused(builder.GetBadGroupCount(), builder.GetDroppedCount());
    }
    StepParticles(times);
}

void WorldManager::StepParticles(const EFDeltaTime& times)
{
    // The views keep their capacity from frame to frame.
    maParticleViews.clear();
    // Uses the cameras gathered by the last PreRender. Each view holds a pointer to its camera's
    // own frustum, so the cameras must stay alive through the Step call.
    for (CullingCamera* camera : mapCameras)
    {
        maParticleViews.push_back({camera, camera->GetWorldMatrix().GetPos(), &camera->GetWorldFrustum()});
    }
    particle_engine::ParticleEngine::GetInstance()->Step(times, maParticleViews.data(),
                                                         uint32_t(maParticleViews.size()), muiGlobalPauseFlags);
}

// Everything that refers to work memory is let go before the Reset at the end. The cameras
// gathered at PreRender are still dereferenced here, so they must live until this call.
void WorldManager::PostRender()
{
    particle_engine::ParticleEngine::GetInstance()->PostRender();
    // No clone list outlives the frame: its clones lie in load units that may go before the next one.
    database::EnvCloneContainer::PostRender();
    for (CullingCamera* camera : mapCameras)
    {
        camera->mpEnvRegionsInView = nullptr;  // it lies in the work memory released below
    }
    for (DynamicObjectBatch& batch : maoBatches)
    {
        batch.Uninitialize();
    }
    if (memory::gpWorkMemory != nullptr)
    {
        memory::gpWorkMemory->Reset();
    }
}

void WorldManager::ApplyObjectPause(bool on)
{
    for (database::GameObjectWorldList_e_ list :
         {database::WORLD_LIST_ENABLED, database::WORLD_LIST_DISABLED, database::WORLD_LIST_CUTSCENE})
    {
        for (Link* link = GetListHead(list); link != nullptr; link = link->mpNext)
        {
            GameObjectInstance& o = *link->mpOwner;
            const uint32_t flags = o.GetGameObjFlags();
            if ((flags & GameObjectInstance::kFlagGlobalPause) != 0)
            {
                // An object with flags 0x1 becomes 0x7D when paused and 0x1 again when resumed.
                // Resuming clears all of the pause bits, whichever of them were set before the
                // pause.
                o.SetGameObjFlags(on ? (flags | kObjectPauseBits) : (flags & ~kObjectPauseBits));
            }
        }
    }
}

// The object lists are walked only when the bit goes from clear to set, so repeated calls cost
// nothing more. The flag word is updated after the walk: code reached from SetGameObjFlags still
// sees the old state.
void WorldManager::SetGlobalPauseFlag(unsigned long bits)
{
    if ((bits & kPauseFlaggedObjects) != 0 && (muiGlobalPauseFlags & kPauseFlaggedObjects) == 0)
    {
        ApplyObjectPause(true);
    }
    muiGlobalPauseFlags |= uint32_t(bits);
}

// Pauses are not counted: one reset ends the pause however many times it was set. Resetting a bit
// that is already clear leaves the objects alone.
void WorldManager::ResetGlobalPauseFlag(unsigned long bits)
{
    if ((bits & kPauseFlaggedObjects) != 0 && (muiGlobalPauseFlags & kPauseFlaggedObjects) != 0)
    {
        ApplyObjectPause(false);
    }
    muiGlobalPauseFlags &= ~uint32_t(bits);
}

void WorldManager::EnableCloneSorting(unsigned long opaque, unsigned long transparent)
{
    mbSortOpaqueClones = opaque != 0;
    mbSortTransparentClones = transparent != 0;
}

void WorldManager::EnableGameObjectSorting(unsigned long opaque, unsigned long transparent)
{
    mbSortOpaqueObjects = opaque != 0;
    mbSortTransparentObjects = transparent != 0;
}

database::SpatialInstance* WorldManager::GetObjectPosData(unsigned long id) const
{
    // The type is the top byte of the low 32 bits: 0x2A000005 gives 0x2A and is looked up as a
    // game object. The whole id, type byte included, goes to the lookup.
    switch ((id >> 24) & 0xFF)
    {
        case kObjectIdType:
            return GetGameObject(id);
        case kCameraIdType:
            return mpCameraSource != nullptr ? mpCameraSource->GetCamera(id) : nullptr;
        case kLightIdType:
            return gpoEFLightMgr ? gpoEFLightMgr->GetLight(id) : nullptr;
        case kProjectorIdType:
            return mpProjectorSource != nullptr ? mpProjectorSource->GetProjectorInstance(id) : nullptr;
        default:
            return nullptr;
    }
}

const DynamicObjectBatch* WorldManager::FindBatch(const CullingCamera* camera) const
{
    for (const DynamicObjectBatch& batch : maoBatches)
    {
        // A null camera never matches, not even a batch whose own camera is null. The returned
        // pointer is into maoBatches, so the next PreRender may invalidate it.
        if (camera != nullptr && batch.GetCamera() == camera)
        {
            return &batch;
        }
    }
    return nullptr;
}

void WorldManager::PreRenderOTGameObjects(const CullingCamera* camera, uint64_t groupMask) const
{
    const DynamicObjectBatch* batch = FindBatch(camera);
    const ModelInstanceSeam* models = ModelInstanceSeam::Get();
    if (batch == nullptr || models == nullptr)
    {
        return;
    }
    for (uint32_t g = 0; g < DynamicObjectBatch::kRenderGroupCount; ++g)
    {
        // Bit g selects render group g: a mask of 0x5 visits groups 0 and 2.
        if (((groupMask >> g) & 1u) == 0)
        {
            continue;
        }
        for (EFGameObjRenderData* e = batch->GetRenderGroup(g).mpHead; e != nullptr; e = e->mpNext)
        {
            GameObjectInstance& o = *e->mpObject;
            if (o.mpModel == nullptr || (o.muiGameObjFlags & GameObjectInstance::kFlagNotDrawnByBatch) != 0 ||
                (models->GetFlags(*o.mpModel) & ModelInstanceSeam::kFlagRendered) == 0)
            {
                continue;
            }
            if ((o.muiGameObjFlags & GameObjectInstance::kFlagLit) != 0 && gpoEFLightMgr)
            {
                // The mask is stored in the batch entry, where RenderGameObjects reads it, so this
                // pass must come before drawing for lights to take effect. The query uses the
                // entry's sphere and the bit of its own group, and the result is cut to 16 bits.
                e->mRenderData.muiLightMask = uint16_t(gpoEFLightMgr->GetLightMask(
                    e->mSphere, LightManager::kSelectModels, uint64_t(1) << g, true, true));
            }
            // The level of detail is chosen first, from the distance stored in this camera's
            // entry; the render matrices are updated after that choice.
            models->UpdateLod(*o.mpModel, e->mfDistance);
            models->UpdateLodRenderMatrices(*o.mpModel);
        }
    }
}

void WorldManager::RenderGameObjects(const CullingCamera* camera, uint64_t groupMask, bool transparent) const
{
    const DynamicObjectBatch* batch = FindBatch(camera);
    const ModelInstanceSeam* models = ModelInstanceSeam::Get();
    // Leaving before BeginRender keeps the begin and end calls paired.
    if (batch == nullptr || models == nullptr)
    {
        return;
    }
    HGDynamicSurface_BC::BeginRender();
    if (transparent)
    {
        goHGRenderStateMgr.EnableTransparency();
    }
    else
    {
        goHGRenderStateMgr.DisableTransparency();
    }
    // A singular camera matrix has no inverse (Invert leaves its output as it was): the identity then.
    DTInitializedMatrix view;
    camera->GetWorldMatrix().Invert(view);
    EFGameObjRenderData** sorted = nullptr;
    uint32_t total = 0;
    // n is the number of entries to draw, while total gives the size of the array taken from work
    // memory and is needed to release it.
    const uint32_t n = transparent ? batch->ZSortTransparentRenderGroups(groupMask, view, sorted, total)
                                   : batch->ZSortOpaqueRenderGroups(groupMask, view, sorted, total);
    for (uint32_t k = 0; k < n; ++k)
    {
        // Opaque entries are drawn in sorted order, transparent ones in reverse: with n = 3 that
        // is 0, 1, 2 against 2, 1, 0. As k stays below n, the unsigned subtraction cannot wrap.
        EFGameObjRenderData& e = *sorted[transparent ? n - 1 - k : k];
        EF3dObj& model = *e.mpObject->mpModel;
        // A zero mask leaves the flag as it was; nothing is cleared here.
        if (e.mRenderData.muiLightMask != 0)
        {
            e.mRenderData.muiFlags |= 0x4;
        }
        const bool projected = e.mRenderData.muiProjectorMask != 0;
        // Three levels give 2 as the last index. A model with none gives 0, where a plain
        // subtraction would wrap to a huge unsigned value.
        const uint32_t lastLod = models->GetLodCount(model) > 0 ? models->GetLodCount(model) - 1 : 0;
        if (projected)
        {
            // The state belongs to the model, not to this entry, so it is switched on just for
            // this draw and off again below.
            models->ActivateLodObjState(model, 1, lastLod, ModelInstanceSeam::kLodStateProjector);
        }
        // In the transparent pass a model with kFlagTransparentPass gets its opaque call first, so
        // its transparent parts are blended over it. The opaque pass makes this call for each
        // sorted entry.
        if (!transparent || (models->GetFlags(model) & ModelInstanceSeam::kFlagTransparentPass) != 0)
        {
            models->RenderOpaqueLod(model, e.mRenderData);
        }
        if (transparent)
        {
            models->RenderTransparentLod(model, e.mRenderData);
        }
        if (projected)
        {
            models->ActivateLodObjState(model, 0, lastLod, ModelInstanceSeam::kLodStateProjector);
        }
    }
    // The array is released by size, not by address, so the size must come from total and not from
    // n. A null array means there is nothing to give back.
    if (sorted != nullptr && memory::gpWorkMemory != nullptr)
    {
        memory::gpWorkMemory->Release(DynamicObjectBatch::ArrayBytes(total));
    }
    HGDynamicSurface_BC::EndRender();
}

void WorldManager::RenderOpaqueGameObjects(const CullingCamera* camera, uint64_t groupMask) const
{
    RenderGameObjects(camera, groupMask, false);
}

void WorldManager::RenderTransparentGameObjects(const CullingCamera* camera, uint64_t groupMask) const
{
    RenderGameObjects(camera, groupMask, true);
}

void WorldManager::ReleaseCamerasOf(database::GameObjectInstance* object)
{
    // Cameras are matched by the object's transform, so an object without one has none to destroy.
    if (mpCameraSource != nullptr && object->GetTransfo() != nullptr)
    {
        mpCameraSource->DestroyCamerasOn(object->GetTransfo());
    }
}

}  // namespace world
